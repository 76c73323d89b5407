/*
 * Turns SDL events into WindowEvents and hands them to a sink, which decides what becomes of them.
 * Pump drains SDL's queue inside PumpWindowInput, so an active session can record the events,
 * while Handle applies one event straight to the stage or loop and bypasses the session. Both go
 * through Translate, which relies on fingers_ to keep a finger's id the same from its down to its
 * up, so events have to be translated in the order SDL reports them.
 */
#include "engine/window/SdlInput.h"

#include <algorithm>

#include "engine/Loop.h"
#include "engine/window/WindowInput.h"

namespace engine {

void SdlInput::Pump(ui::Stage& stage) {
    PumpWindowInput(stage, [&](const WindowEventSink& sink) {
        SDL_Event e;
        while (sdl_.PollEvent(&e) != 0) Translate(e, stage, sink);
    });
}

void SdlInput::Handle(const SDL_Event& e, ui::Stage& stage) {
    Translate(e, stage, [&](const WindowEvent& w) { ApplyWindowEvent(w, stage); });
}

int SdlInput::FingerDown(SDL_FingerID finger) {
    // A second down for a finger still listed gets the id it has, so a finger never holds two
    // entries.
    if (int id = FingerId(finger); id > 0) return id;
    // With ids 1 and 3 in use this stops at 2; counting the entries and adding one would give 3
    // twice.
    int id = 1;
    while (std::any_of(fingers_.begin(), fingers_.end(), [&](const auto& f) { return f.second == id; })) ++id;
    fingers_.emplace_back(finger, id);
    return id;
}

int SdlInput::FingerId(SDL_FingerID finger) const {
    for (const auto& [f, id] : fingers_)
        if (f == finger) return id;
    // Ids start at 1, which leaves 0 to mean that the finger is not down.
    return 0;
}

void SdlInput::FingerUp(SDL_FingerID finger) {
    std::erase_if(fingers_, [&](const auto& f) { return f.first == finger; });
}

void SdlInput::Translate(const SDL_Event& e, const ui::Stage& stage, const WindowEventSink& sink) {
    using ui::TouchPhase;
    using Kind = WindowEvent::Kind;
    auto touch = [&](TouchPhase phase, int id, float x, float y) { sink({Kind::Touch, phase, id, x, y}); };
    // Fingers come in fractions of the window.
    auto finger = [&](TouchPhase phase, int id, const SDL_TouchFingerEvent& f) {
        // On a 960 by 640 stage, a finger at (0.5, 0.25) lands at (480, 160).
        touch(phase, id, f.x * stage.width(), f.y * stage.height());
    };
    switch (e.type) {
        case SDL_QUIT:
            sink({Kind::Quit});
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    sink({Kind::Quit});
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    sink({Kind::Pause});
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                // Maximising a window that was never minimised sends Resume as well.
                case SDL_WINDOWEVENT_MAXIMIZED:
                    sink({Kind::Resume});
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // The new width and height travel in x and y; the phase and id only fill the
                    // places before them.
                    sink({Kind::Size, TouchPhase::Move, 0, static_cast<float>(e.window.data1),
                          static_cast<float>(e.window.data2)});
                    break;
                default:
                    break;
            }
            break;
        // Mouse events that SDL makes from fingers would count the finger twice.
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                touch(TouchPhase::Begin, ui::Stage::kMouse, static_cast<float>(e.button.x), static_cast<float>(e.button.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                touch(TouchPhase::End, ui::Stage::kMouse, static_cast<float>(e.button.x), static_cast<float>(e.button.y));
            break;
        case SDL_MOUSEMOTION:
            // No button is checked here, so a pointer that merely hovers sends Move too.
            if (e.motion.which != SDL_TOUCH_MOUSEID)
                touch(TouchPhase::Move, ui::Stage::kMouse, static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
            break;
        case SDL_FINGERDOWN:
            finger(TouchPhase::Begin, FingerDown(e.tfinger.fingerId), e.tfinger);
            break;
        case SDL_FINGERMOTION:
            // A finger whose down was not seen has no id, and its motion is dropped.
            if (int id = FingerId(e.tfinger.fingerId); id > 0) finger(TouchPhase::Move, id, e.tfinger);
            break;
        case SDL_FINGERUP:
            if (int id = FingerId(e.tfinger.fingerId); id > 0) {
                // The id was read before its entry goes, and it is free again by the time the sink
                // gets End.
                FingerUp(e.tfinger.fingerId);
                finger(TouchPhase::End, id, e.tfinger);
            }
            break;
        default:
            break;
    }
}

}  // namespace engine
