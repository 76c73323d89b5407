#pragma once

// vell run's window options: --window, --headless, --size WxH, --screenshot FILE.

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "engine/window/Window.h"

namespace vell::app {

struct WindowOptions {
    bool window = false;           // --window: a window, or exit 2
    bool headless = false;         // --headless: never a window
    bool showWhenDisplay = false;  // without either: a window when a display is present
    std::string size;              // "WxH"
    std::string screenshot;  // PNG of the last frame
    long at = 0;             // or of this frame

    engine::WindowSettings Settings() const;
};

void AddWindowOptions(CLI::App& run, WindowOptions& o);

// Opens the window the options ask for; nullptr after printing why not. Without a display a
// window that was not asked for gives way to a headless run, with one line saying so. `command`
// names the command in messages.
std::unique_ptr<engine::Window> OpenWindow(const WindowOptions& o, const std::string& title,
                                           const std::string& command);

// Writes the screenshot the options ask for, if any; false after printing why not. `command` names
// the command in messages.
bool WriteScreenshot(const WindowOptions& o, engine::Window& window, const std::string& command = "vell run");

}  // namespace vell::app
