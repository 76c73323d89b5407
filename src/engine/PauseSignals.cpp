#include "engine/PauseSignals.h"

#include <atomic>
#include <csignal>
#include <memory>

#include "engine/Loop.h"
#include "engine/Session.h"

namespace engine {

namespace {

std::atomic<bool> gStopAsked{false};
std::atomic<bool> gContinued{false};

void OnStop(int) { gStopAsked = true; }
void OnContinue(int) { gContinued = true; }

void Install(int signal, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(signal, &sa, nullptr);
}

void DeliverNow(const Session::Keep* keep) {
    if (gContinued.exchange(false)) {
        if (keep) (*keep)("continue");
        Loop::Get().SetApplicationPause(false);
    }
    if (gStopAsked.exchange(false)) {
        if (keep) (*keep)("stop");
        Loop::Get().SetApplicationPause(true);
        // Now stop for real; the continue that wakes us is delivered at the next frame.
        std::raise(SIGSTOP);
    }
}

void Deliver() {
    Session* s = Session::Active();
    if (s == nullptr) return DeliverNow(nullptr);
    // A replay pauses the game where the recording did; its own process goes on.
    s->Arrivals(
        SessionChannel::Pause, [](const Session::Keep& keep) { DeliverNow(&keep); },
        [](std::string_view arrival) { Loop::Get().SetApplicationPause(arrival == "stop"); });
}

}  // namespace

void WatchStopSignals() {
    static bool handlers = false;
    if (!handlers) {
        handlers = true;
        Install(SIGTSTP, OnStop);
        Install(SIGCONT, OnContinue);
    }
    // Held by the service: a count of 1 means Loop::Reset dropped it and it must be given again.
    static const auto token = std::make_shared<int>(0);
    if (token.use_count() == 1) Loop::Get().AddFrameStartService([t = token] { Deliver(); });
}

}  // namespace engine
