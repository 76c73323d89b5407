#include "core/ToolBar.h"

#include <fmt/format.h>

#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/window/Overlay.h"

namespace vell {

void ToolBar::RunToolBar() {
    engine::Log::Info("============= RunningToolBar =============");
    TextStyle style;
    style.background = false;
    style.textColor = engine::Color{0, 1, 0, 1};
    style.fontSize = 40;
    fontStyle = style;
    engine::GameObject::Create("ToolBar")->AddComponent<ToolBar>();
}

void ToolBar::Update() {
    ++m_FrameUpdate;
    const float now = static_cast<float>(engine::Loop::Get().RealtimeSinceStartup());
    const float elapsed = now - m_LastUpdateShowTime;
    if (elapsed < m_UpdateShowDeltaTime) return;
    m_FPS = static_cast<float>(m_FrameUpdate) / elapsed;
    m_FrameUpdate = 0;
    m_LastUpdateShowTime = now;
}

void ToolBar::OnEnable() {
    overlay_ = engine::Overlay::Add([this](engine::ui::Canvas& canvas) { OnGUI(canvas); });
}

void ToolBar::OnDisable() {
    engine::Overlay::Remove(overlay_);
    overlay_ = 0;
}

void ToolBar::OnGUI(engine::ui::Canvas& canvas) const {
    canvas.DrawText(fmt::format("FPS: {:.1f}", m_FPS), {0, 0}, fontStyle.value_or(TextStyle{}));
}

}  // namespace vell
