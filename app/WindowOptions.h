#pragma once

// vell run's window options: --window, --size WxH, --screenshot FILE.

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "engine/window/Window.h"

namespace vell::app {

struct WindowOptions {
    bool window = false;
    std::string size;        // "WxH"
    std::string screenshot;  // PNG of the last frame

    engine::WindowSettings Settings() const;
};

void AddWindowOptions(CLI::App& run, WindowOptions& o);

// Opens the window the options ask for (headless by default); nullptr after printing why not.
std::unique_ptr<engine::Window> OpenWindow(const WindowOptions& o, const std::string& title);

// Writes the screenshot the options ask for, if any; false after printing why not.
bool WriteScreenshot(const WindowOptions& o, engine::Window& window);

}  // namespace vell::app
