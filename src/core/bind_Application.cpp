// Script rows of Engine.Application and Engine.Time: ending the run with an exit code, where
// the game runs, and the frame clock (under --fast, the manual clock).
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/Bindings.h"
#include "engine/Device.h"
#include "engine/Folders.h"
#include "engine/Loop.h"
#include "engine/window/Window.h"
#include "script/Binding.h"

namespace vell::bind {

namespace {
struct Application {};
struct Time {};
}  // namespace

void BindApplication(Registry& reg) {
    using engine::Loop;
    auto app = reg.Class<Application>("Engine.Application");
    app.StaticMethod("Quit", [] { Loop::Get().Quit(0); });
    app.StaticMethod("Quit", {"code"}, [](int32_t code) {
        if (code < 0 || code > 255) throw std::out_of_range("exit code " + std::to_string(code) + " is outside 0..255");
        Loop::Get().Quit(code);
    });
    app.StaticProperty("isHeadless", [] { return engine::Window::Headless(); });
    app.StaticProperty("platform", [] { return engine::SystemInfo::platform(); });
    app.StaticProperty("dataPath", [] { return engine::Application::dataPath(); });
    app.StaticProperty("persistentDataPath", [] { return engine::Application::persistentDataPath(); });
    app.StaticProperty("streamingAssetsPath", [] { return engine::Application::streamingAssetsPath(); });

    auto time = reg.Class<Time>("Engine.Time");
    time.StaticProperty("time", [] { return Loop::Get().Time(); });
    time.StaticProperty("deltaTime", [] { return Loop::Get().DeltaTime(); });
    time.StaticProperty("unscaledDeltaTime", [] { return Loop::Get().UnscaledDeltaTime(); });
    time.StaticProperty("fixedDeltaTime", [] { return Loop::Get().FixedDeltaTime(); });
    time.StaticProperty("realtimeSinceStartup", [] { return Loop::Get().RealtimeSinceStartup(); });
    time.StaticProperty("frameCount", [] { return static_cast<int64_t>(Loop::Get().FrameCount()); });
}

}  // namespace vell::bind
