#include "WindowOptions.h"

#include <charconv>
#include <iostream>
#include <optional>
#include <utility>

#include "Commands.h"

namespace vell::app {

namespace {

std::optional<std::pair<int, int>> ParseSize(const std::string& text) {
    const auto x = text.find('x');
    if (x == std::string::npos) return std::nullopt;
    auto number = [](const char* b, const char* e) -> std::optional<int> {
        int v = 0;
        auto [p, ec] = std::from_chars(b, e, v);
        if (ec != std::errc() || p != e || v < 1 || v > engine::Texture2D::kMaxSide) return std::nullopt;
        return v;
    };
    auto w = number(text.data(), text.data() + x);
    auto h = number(text.data() + x + 1, text.data() + text.size());
    if (!w || !h) return std::nullopt;
    return std::pair(*w, *h);
}

}  // namespace

engine::WindowSettings WindowOptions::Settings() const {
    engine::WindowSettings s;
    s.show = window;
    s.offscreen = !screenshot.empty();
    if (auto wh = ParseSize(size)) std::tie(s.width, s.height) = *wh;
    return s;
}

void AddWindowOptions(CLI::App& run, WindowOptions& o) {
    auto* window = run.add_flag("--window", o.window, "Show the game in a window (the mouse acts as a finger)");
    run.add_flag("--headless", o.headless, "Show no window, even when a display is present")->excludes(window);
    run.add_option("--size", o.size, "Window size in pixels (default 960x640)")
        ->type_name("WxH")
        ->check([](const std::string& v) { return ParseSize(v) ? "" : "expected WIDTHxHEIGHT, e.g. 960x640"; });
    auto* shot = run.add_option("--screenshot", o.screenshot, "Write a PNG of the last frame (with or without --window)");
    run.add_option("--at", o.at, "With --screenshot: take it at the end of this frame instead of the last")
        ->type_name("FRAME")
        ->check(AtLeast(1))
        ->needs(shot);
}

std::unique_ptr<engine::Window> OpenWindow(const WindowOptions& o, const std::string& title,
                                           const std::string& command) {
    engine::WindowSettings s = o.Settings();
    s.title = title;
    const bool optional = !o.window && !o.headless && o.showWhenDisplay;
    std::string error;
    if (o.window && !engine::Window::DisplayPresent()) {
        std::cerr << command << ": --window needs a display: set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland), "
                  << "or run under xvfb-run\n";
        return nullptr;
    }
    if (optional && !engine::Window::DisplayPresent()) {
        std::cerr << command << ": no display (DISPLAY and WAYLAND_DISPLAY are not set): running headless\n";
    } else if (optional) {
        s.show = true;
        if (auto window = engine::Window::Open(s, error)) return window;
        std::cerr << command << ": " << error << ": running headless\n";
        s.show = false;
    }
    auto window = engine::Window::Open(s, error);
    if (!window && o.window)
        std::cerr << command << ": --window: " << error
                  << " (is DISPLAY or WAYLAND_DISPLAY a running display? xvfb-run gives one)\n";
    else if (!window)
        std::cerr << command << ": " << error << "\n";
    return window;
}

bool WriteScreenshot(const WindowOptions& o, engine::Window& window, const std::string& command) {
    if (o.screenshot.empty()) return true;
    std::string error = "the window gave no picture";
    auto shot = window.Capture();
    if (shot && shot->SavePng(o.screenshot, error)) return true;
    std::cerr << command << ": --screenshot " << o.screenshot << ": " << error << "\n";
    return false;
}

}  // namespace vell::app
