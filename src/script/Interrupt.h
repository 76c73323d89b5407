#pragma once

// Stopping Lua that holds the script thread. A script that loops without returning or yielding
// keeps the frame loop from ever running again, so neither a stop request nor a time limit
// would be seen. An interruption makes the script calls running at that moment fail with a
// script error instead: it installs a count hook on their Lua threads, which raises at their
// next instruction and again at every later one until those calls have returned to whoever
// made them, so a pcall in the script cannot swallow it. Nothing is hooked while no
// interruption is due: scripts pay nothing for it.
//
// To know what runs, every call into Lua and every resumed coroutine is marked for as long
// as it runs (ScriptCall): PCall, script hooks and the coroutine library of the script
// environment do it; host code that calls lua_resume itself does it too.

#include <atomic>
#include <csignal>

struct lua_State;

namespace vell {

namespace detail {
// The running calls, outermost first. Written by the script thread, read by its signal
// handlers, which run between two of its instructions: relaxed atomics and signal fences are
// all the ordering needed. Lua's own C-call limit (200) keeps the nesting below the size.
struct RunningCalls {
    static constexpr int kMax = 256;
    std::atomic<lua_State*> chain[kMax];
    std::atomic<int> depth{0};
    // An interruption is under way: the calls from chain[level] up fail until they have ended.
    std::atomic<bool> pending{false};
};
extern RunningCalls gRunning;
void JoinInterruption(lua_State* L) noexcept;
void LeaveInterruption(int depth) noexcept;
}  // namespace detail

// Inline: every script hook of every component makes one per frame.
class ScriptCall {
public:
    explicit ScriptCall(lua_State* L) noexcept
        : below_(detail::gRunning.depth.load(std::memory_order_relaxed)) {
        auto& r = detail::gRunning;
        if (below_ < detail::RunningCalls::kMax) r.chain[below_].store(L, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        r.depth.store(below_ + 1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (r.pending.load(std::memory_order_relaxed)) detail::JoinInterruption(L);
    }
    ~ScriptCall() {
        auto& r = detail::gRunning;
        r.depth.store(below_, std::memory_order_relaxed);  // calls end in the order they began
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (r.pending.load(std::memory_order_relaxed)) detail::LeaveInterruption(below_);
    }
    ScriptCall(const ScriptCall&) = delete;
    ScriptCall& operator=(const ScriptCall&) = delete;

private:
    const int below_;  // the depth before this call
};

// Records the calling thread as the one that runs scripts (LuaMgr does it when it opens the
// environment): signals that arrive on another thread are passed on to it.
void BindScriptThread();

// For a SIGINT or SIGTERM handler: interrupts every running script call ("interrupted").
// Async-signal-safe on any thread; on another thread the signal is sent on to the script
// thread, whose handler then calls this again.
void InterruptScripts(int signal) noexcept;

// A time limit of `seconds` of real time on the script calls made from here on, until
// DisarmDeadline: past it they are interrupted ("timed out"). The calls already running (the
// caller's own) go on. One limit at a time; arming again replaces it.
void ArmDeadline(double seconds);
// Ends the limit; true when it interrupted something.
bool DisarmDeadline();

// Makes coroutine.resume and coroutine.wrap of the state mark the coroutines they run (they
// behave as the standard ones otherwise).
void MarkCoroutines(lua_State* L);

}  // namespace vell
