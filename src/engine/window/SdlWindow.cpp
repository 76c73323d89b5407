#include "engine/window/SdlWindow.h"

#include <cstdlib>
#include <string>

#include "engine/Loop.h"
#include "engine/ui/Root.h"
#include "engine/ui/Stage.h"
#include "engine/window/Overlay.h"

namespace engine {

namespace {
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}
}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::Open(const WindowSettings& settings, std::string& error) {
    const SdlLibrary* sdl = SdlLibrary::Get();
    if (sdl == nullptr) {
        error = "no window: " + SdlLibrary::Error();
        return nullptr;
    }
    // The program's own Ctrl-C handling stays.
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const bool driverChosen = chosen != nullptr && *chosen != '\0';
    // The window's own pixels, not a GPU texture behind them: the GL stack (and its compiler)
    // would cost a start-up many times the headless one and ~80 MiB, for 2D drawing that the
    // software renderer does as fast, with the same pixels on every machine.
    sdl->SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!settings.show) {
        sdl->SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    } else if (!driverChosen) {
        // Only the display the environment names: probing the other kind fails noisily
        // (Wayland's library complains of XDG_RUNTIME_DIR on stderr).
        const bool x11 = Set("DISPLAY"), wayland = Set("WAYLAND_DISPLAY");
        if (x11 != wayland) sdl->SetHint(SDL_HINT_VIDEODRIVER, x11 ? "x11" : "wayland");
    }
    if (sdl->InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no window: cannot start SDL's video: ") + sdl->GetError();
        return nullptr;
    }
    if (settings.show && !driverChosen) {
        // Without a display SDL falls back to drivers that show nothing: a window nobody sees.
        const char* driver = sdl->GetCurrentVideoDriver();
        const std::string name = driver ? driver : "";
        if (name == "offscreen" || name == "dummy" || name.empty()) {
            sdl->QuitSubSystem(SDL_INIT_VIDEO);
            error = "no window: SDL found no display to show one on";
            return nullptr;
        }
    }
    std::unique_ptr<SdlWindow> w(new SdlWindow);
    w->sdl_ = sdl;
    const Uint32 flags = SDL_WINDOW_RESIZABLE | (settings.show ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    w->window_ = sdl->CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   settings.width, settings.height, flags);
    if (w->window_ == nullptr) {
        error = std::string("no window: ") + sdl->GetError();
        return nullptr;
    }
    w->renderer_ = sdl->CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
    if (w->renderer_ == nullptr) {
        error = std::string("no window: no renderer: ") + sdl->GetError();
        return nullptr;
    }
    w->canvas_ = std::make_unique<SdlCanvas>(*sdl, w->renderer_);
    w->input_ = std::make_shared<SdlInput>(*sdl);

    int width = settings.width, height = settings.height;
    sdl->GetWindowSize(w->window_, &width, &height);
    ui::Stage::Inst().SetSize(static_cast<float>(width), static_cast<float>(height));
    ui::Stage::Inst().AddInput(w->input_);
    Loop::Get().AddFrameEndService([self = w.get(), alive = std::weak_ptr<int>(w->alive_)] {
        if (!alive.expired()) self->Draw();
    });
    return w;
}

SdlWindow::~SdlWindow() {
    alive_.reset();
    if (input_) ui::Stage::Inst().RemoveInput(input_.get());
    canvas_.reset();  // its textures belong to the renderer
    if (renderer_ != nullptr) sdl_->DestroyRenderer(renderer_);
    if (window_ != nullptr) sdl_->DestroyWindow(window_);
    if (sdl_ != nullptr) sdl_->QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlWindow::Render() {
    sdl_->SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl_->RenderClear(renderer_);
    ui::Root::Inst().Draw(*canvas_, ui::Placement{});
    Overlay::DrawAll(*canvas_);
}

void SdlWindow::Draw() {
    Render();
    sdl_->RenderPresent(renderer_);
    canvas_->EndFrame();
}

std::shared_ptr<Texture2D> SdlWindow::Capture() {
    Render();
    int w = 0, h = 0;
    if (sdl_->GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return nullptr;
    auto shot = std::make_shared<Texture2D>();
    shot->width = w;
    shot->height = h;
    shot->pixels.resize(static_cast<size_t>(w) * h * 4);
    const int read = sdl_->RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, shot->pixels.data(), w * 4);
    sdl_->RenderPresent(renderer_);
    canvas_->EndFrame();
    if (read != 0) return nullptr;
    return shot;
}

}  // namespace engine
