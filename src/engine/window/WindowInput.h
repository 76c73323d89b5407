#pragma once

// What a window's input hands the engine, as plain events: touches for the stage, the window's
// closing (the end of the loop), minimising and restoring (the application's pause), resizing (the
// stage's size). A window translates its own events into these; a session records and replays them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/ui/Stage.h"

namespace engine {

struct WindowEvent {
    enum class Kind : uint8_t { Touch = 1, Quit = 2, Pause = 3, Resume = 4, Size = 5 };
    Kind kind = Kind::Touch;
    ui::TouchPhase phase = ui::TouchPhase::Move;
    int id = 0;
    float x = 0, y = 0;  // a touch's stage position; a size's width and height

    std::string Encode() const;
    static bool Decode(std::string_view in, WindowEvent& out);
};

void ApplyWindowEvent(const WindowEvent& e, ui::Stage& stage);

using WindowEventSink = std::function<void(const WindowEvent&)>;
// One pump of a window's input: `poll(sink)` translates what the window has queued into events for
// `sink`, which applies them (and a session records them; a replay applies its own instead).
void PumpWindowInput(ui::Stage& stage, const std::function<void(const WindowEventSink& sink)>& poll);

}  // namespace engine
