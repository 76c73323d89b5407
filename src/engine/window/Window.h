#pragma once

// The game's window, behind one interface: the headless window (the default: nothing is drawn
// and no input arrives, so a run costs what it did before windows existed) and the SDL window,
// shown on the desktop or, for screenshots alone, drawn hidden through SDL's offscreen driver.
//
// An SDL window draws the UI toolkit's display tree and then the overlays at the end of every
// frame, and feeds the mouse (touch 0) and fingers (touches from 1) to the stage at frame
// start. Closing it ends the loop; minimising it pauses the application until it is restored.

#include <memory>
#include <string>

#include "engine/Texture.h"

namespace engine {

struct WindowSettings {
    bool show = false;       // a window on the desktop
    bool offscreen = false;  // drawn without being shown (screenshots, tests)
    int width = 960;
    int height = 640;
    std::string title = "Vell";
};

class Window {
public:
    // The headless window unless `show` or `offscreen`; nullptr with `error` when SDL cannot
    // give a window. The stage takes the window's size.
    static std::unique_ptr<Window> Open(const WindowSettings& settings, std::string& error);

    virtual ~Window() = default;
    virtual bool headless() const = 0;
    // No window shows on the desktop (none was opened, or only the offscreen one).
    static bool Headless();
    // Whether the environment names a display to show a window on (DISPLAY, WAYLAND_DISPLAY), or
    // SDL's video driver (SDL_VIDEODRIVER) was chosen by hand.
    static bool DisplayPresent();
    // Draws the display tree and the overlays and shows the frame (done at every frame's end).
    virtual void Draw() = 0;
    // The current frame's pixels, drawn anew; none for the headless window.
    virtual std::shared_ptr<Texture2D> Capture() = 0;
};

}  // namespace engine
