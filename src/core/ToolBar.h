#pragma once

// The developer overlay's frame-rate meter. The headless engine has no overlay pass, so the
// rate is only measured (in m_FPS) and nothing is drawn.

#include <cstdint>
#include <optional>

#include "engine/GameObject.h"
#include "engine/Texture.h"

namespace vell {

// How the overlay's text looks.
struct TextStyle {
    bool background = true;  // draw a box behind the text
    engine::Color textColor{0, 0, 0, 1};
    int fontSize = 0;  // 0: the default size
};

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
};

}  // namespace vell
