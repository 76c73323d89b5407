#pragma once

// The SDL window: a window and renderer, the canvas the display tree is drawn on, and the
// input source that feeds the stage. Made through Window::Open.

#include <memory>
#include <string>

#include "engine/SdlLibrary.h"
#include "engine/window/SdlCanvas.h"
#include "engine/window/SdlInput.h"
#include "engine/window/Window.h"

namespace engine {

class SdlWindow final : public Window {
public:
    // Opens SDL's video (the offscreen driver unless `show`; SDL_VIDEODRIVER still wins), a
    // window of the settings' size and a renderer; nullptr with `error` when one fails.
    static std::unique_ptr<SdlWindow> Open(const WindowSettings& settings, std::string& error);
    ~SdlWindow() override;

    bool headless() const override { return false; }
    void Draw() override;
    std::shared_ptr<Texture2D> Capture() override;

    SDL_Renderer* renderer() const { return renderer_; }
    SdlCanvas& canvas() { return *canvas_; }
    SdlInput& input() { return *input_; }

private:
    SdlWindow() = default;
    // Clears and draws the display tree and the overlays, without showing them.
    void Render();

    const SdlLibrary* sdl_ = nullptr;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<SdlCanvas> canvas_;
    std::shared_ptr<SdlInput> input_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // the loop's draw service checks it
};

}  // namespace engine
