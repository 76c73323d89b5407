#include "engine/PauseSignals.h"

#include <atomic>
#include <csignal>
#include <memory>

#include "engine/Loop.h"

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

void Deliver() {
    if (gContinued.exchange(false)) Loop::Get().SetApplicationPause(false);
    if (gStopAsked.exchange(false)) {
        Loop::Get().SetApplicationPause(true);
        // Now stop for real; the continue that wakes us is delivered at the next frame.
        std::raise(SIGSTOP);
    }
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
