/*
 * Carries window events to the stage and the loop, by way of the session when one is active.
 * Without a session, PumpWindowInput polls and applies at once. With one, Session::Arrivals gets
 * two callbacks: the first polls and keeps the encoded form of an event before applying it, the
 * second decodes such bytes and applies the result. Both end in ApplyWindowEvent, so live and kept
 * events have the same effect.
 */
#include "engine/window/WindowInput.h"

#include <cstring>

#include "engine/Loop.h"
#include "engine/Session.h"

namespace engine {

std::string WindowEvent::Encode() const {
    // Kind, phase, id, x and y lie end to end without padding: 2 + 4 + 8 = 14 bytes with four-byte
    // floats, in the machine's own byte order.
    std::string out(2 + sizeof(int32_t) + 2 * sizeof(float), '\0');
    out[0] = static_cast<char>(kind);
    out[1] = static_cast<char>(phase);
    const auto id32 = static_cast<int32_t>(id);
    std::memcpy(out.data() + 2, &id32, sizeof id32);
    std::memcpy(out.data() + 2 + sizeof id32, &x, sizeof x);
    std::memcpy(out.data() + 2 + sizeof id32 + sizeof x, &y, sizeof y);
    return out;
}

bool WindowEvent::Decode(std::string_view in, WindowEvent& out) {
    if (in.size() != 2 + sizeof(int32_t) + 2 * sizeof(float)) return false;
    const auto kind = static_cast<uint8_t>(in[0]);
    const auto phase = static_cast<uint8_t>(in[1]);
    // Checked before the first write to `out`, so rejected bytes leave it as it was.
    if (kind < 1 || kind > 5 || phase > static_cast<uint8_t>(ui::TouchPhase::Cancel)) return false;
    out.kind = static_cast<Kind>(kind);
    out.phase = static_cast<ui::TouchPhase>(phase);
    int32_t id32 = 0;
    std::memcpy(&id32, in.data() + 2, sizeof id32);
    out.id = id32;
    std::memcpy(&out.x, in.data() + 2 + sizeof id32, sizeof out.x);
    std::memcpy(&out.y, in.data() + 2 + sizeof id32 + sizeof out.x, sizeof out.y);
    return true;
}

void ApplyWindowEvent(const WindowEvent& e, ui::Stage& stage) {
    switch (e.kind) {
        case WindowEvent::Kind::Touch:
            stage.HandleTouch({e.phase, e.id, {e.x, e.y}});
            break;
        case WindowEvent::Kind::Quit:
            Loop::Get().Quit();
            break;
        case WindowEvent::Kind::Pause:
            Loop::Get().SetApplicationPause(true);
            break;
        case WindowEvent::Kind::Resume:
            Loop::Get().SetApplicationPause(false);
            break;
        case WindowEvent::Kind::Size:
            stage.SetSize(e.x, e.y);
            break;
    }
}

void PumpWindowInput(ui::Stage& stage, const std::function<void(const WindowEventSink& sink)>& poll) {
    Session* session = Session::Active();
    if (session == nullptr) {
        poll([&](const WindowEvent& e) { ApplyWindowEvent(e, stage); });
        return;
    }
    session->Arrivals(
        SessionChannel::Window,
        [&](const Session::Keep& keep) {
            poll([&](const WindowEvent& e) {
                // Kept first, so the event is on record even if applying it throws.
                keep(e.Encode());
                ApplyWindowEvent(e, stage);
            });
        },
        [&](std::string_view arrival) {
            if (WindowEvent e; WindowEvent::Decode(arrival, e)) ApplyWindowEvent(e, stage);
        });
}

}  // namespace engine
