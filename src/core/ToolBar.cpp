#include "core/ToolBar.h"

#include "engine/Log.h"
#include "engine/Loop.h"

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

}  // namespace vell
