#pragma once

// The developer overlay's frame-rate meter: the rate is measured every frame (in m_FPS) and,
// when a window draws, shown in the top-left corner in fontStyle.

#include <cstdint>
#include <optional>

#include "engine/GameObject.h"
#include "engine/ui/Canvas.h"

namespace vell {

using TextStyle = engine::ui::TextStyle;

class ToolBar : public engine::Behaviour {
public:
    static inline std::optional<TextStyle> fontStyle;

    float m_LastUpdateShowTime = 0;
    float m_UpdateShowDeltaTime = 0.1f;
    int32_t m_FrameUpdate = 0;
    float m_FPS = 0;

    // Logs the start, makes the overlay's text style and puts a meter on a new object "ToolBar".
    static void RunToolBar();

protected:
    // Counts frames and recomputes the rate on real time, at most every m_UpdateShowDeltaTime.
    void Update() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    void OnGUI(engine::ui::Canvas& canvas) const;

    int overlay_ = 0;
};

}  // namespace vell
