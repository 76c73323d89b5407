/*
 * Opens either the SDL window or the headless one, and notes in gShown whether the SDL one went up
 * on the desktop. Headless answers from that flag by way of SessionValue.
 */
#include "engine/window/Window.h"

#include <cstdlib>

#include "engine/Session.h"
#include "engine/ui/Stage.h"
#include "engine/window/HeadlessWindow.h"
#include "engine/window/SdlWindow.h"

namespace engine {

namespace {
bool gShown = false;
}  // namespace

bool Window::Headless() {
    return SessionValue<bool>(SessionChannel::Headless, [] { return !gShown; });
}

bool Window::DisplayPresent() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as not set.
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

std::unique_ptr<Window> Window::Open(const WindowSettings& settings, std::string& error) {
    if (settings.show || settings.offscreen) {
        auto window = SdlWindow::Open(settings, error);
        // False after a failed open, which gives null, and after an offscreen one.
        gShown = window && settings.show;
        return window;
    }
    // Scripts lay out the same screen with a window or without.
    ui::Stage::Inst().SetSize(static_cast<float>(settings.width), static_cast<float>(settings.height));
    return std::make_unique<HeadlessWindow>();
}

}  // namespace engine
