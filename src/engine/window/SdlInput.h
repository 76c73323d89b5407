#pragma once

// SDL's events as the engine's: the left mouse button and pointer as touch 0, fingers as
// touches from 1 (in stage pixels), closing the window as the end of the loop, minimising and
// restoring as the application's pause and resume, resizing as the stage's size.

#include <utility>
#include <vector>

#include "engine/SdlLibrary.h"
#include "engine/ui/Stage.h"
#include "engine/window/WindowInput.h"

namespace engine {

class SdlInput final : public ui::InputSource {
public:
    explicit SdlInput(const SdlLibrary& sdl) : sdl_(sdl) {}

    // Handles every event SDL has queued.
    void Pump(ui::Stage& stage) override;
    // One event, applied at once.
    void Handle(const SDL_Event& e, ui::Stage& stage);
    // One event as the engine's window events (none, one or two), for `sink`.
    void Translate(const SDL_Event& e, const ui::Stage& stage, const WindowEventSink& sink);

private:
    // The stage id of an SDL finger: the lowest free id from 1 when it comes down.
    int FingerDown(SDL_FingerID finger);
    int FingerId(SDL_FingerID finger) const;
    void FingerUp(SDL_FingerID finger);

    const SdlLibrary& sdl_;
    std::vector<std::pair<SDL_FingerID, int>> fingers_;
};

}  // namespace engine
