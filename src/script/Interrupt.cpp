#include "script/Interrupt.h"

#include <pthread.h>
#include <time.h>

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace vell {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
detail::RunningCalls& gCalls = detail::gRunning;

std::atomic<int> gLevel{0};
std::atomic<const char*> gWhy{""};
// Counts interruptions, so that ending one cannot overwrite another that a signal started
// meanwhile.
std::atomic<unsigned> gGeneration{0};

std::atomic<bool> gBound{false};
pthread_t gScriptThread;

bool OnScriptThread() { return !gBound.load() || pthread_equal(pthread_self(), gScriptThread); }

void Hook(lua_State* L, lua_Debug*) {
    if (!gCalls.pending.load(kRelaxed)) {
        lua_sethook(L, nullptr, 0, 0);  // a thread left hooked by an interruption that is over
        return;
    }
    if (gCalls.depth.load(kRelaxed) <= gLevel.load(kRelaxed)) return;
    luaL_where(L, 0);  // where the script was: level 0 is the function the hook stopped
    lua_pushstring(L, gWhy.load(kRelaxed));
    lua_concat(L, 2);
    lua_error(L);
}

void HookThread(lua_State* L) { lua_sethook(L, Hook, LUA_MASKCOUNT, 1); }

// On the script thread, from a signal handler. False when no call above `level` runs.
bool Interrupt(int level, const char* why) noexcept {
    const int depth = gCalls.depth.load(kRelaxed);
    if (depth <= level) return false;
    // A wider interruption under way keeps its reason.
    if (!gCalls.pending.load(kRelaxed) || level < gLevel.load(kRelaxed)) {
        gLevel.store(level, kRelaxed);
        gWhy.store(why, kRelaxed);
    }
    gGeneration.fetch_add(1, kRelaxed);
    gCalls.pending.store(true, kRelaxed);
    for (int i = level; i < std::min(depth, detail::RunningCalls::kMax); ++i)
        HookThread(gCalls.chain[i].load(kRelaxed));
    return true;
}

// The deadline: a monotonic timer whose signal reaches the script thread.
timer_t gTimer;
std::atomic<int> gArmedLevel{-1};
std::atomic<int64_t> gDeadline{0};  // nanoseconds of CLOCK_MONOTONIC
std::atomic<bool> gFired{false};

int64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void OnAlarm(int signal) {
    const int saved = errno;
    if (!OnScriptThread()) {
        pthread_kill(gScriptThread, signal);
    } else {
        // A signal of an earlier limit, or one that came late, finds none armed or a later deadline.
        const int level = gArmedLevel.load(kRelaxed);
        if (level >= 0 && Now() >= gDeadline.load(kRelaxed) && Interrupt(level, "timed out"))
            gFired.store(true, kRelaxed);
    }
    errno = saved;
}

bool MakeTimer() {
    static const bool made = [] {
        struct sigaction sa {};
        sa.sa_handler = OnAlarm;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        if (sigaction(SIGALRM, &sa, nullptr) != 0) return false;
        sigevent ev{};
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = SIGALRM;
        return timer_create(CLOCK_MONOTONIC, &ev, &gTimer) == 0;
    }();
    return made;
}

// coroutine.resume and coroutine.wrap as the standard library has them, with the coroutine
// marked while it runs.
int AuxResume(lua_State* L, lua_State* co, int narg) {
    if (!lua_checkstack(co, narg)) {
        lua_pushliteral(L, "too many arguments to resume");
        return -1;
    }
    lua_xmove(L, co, narg);
    int nres = 0;
    int status;
    {
        ScriptCall mark(co);
        status = lua_resume(co, L, narg, &nres);
    }
    if (status == LUA_OK || status == LUA_YIELD) {
        if (!lua_checkstack(L, nres + 1)) {
            lua_pop(co, nres);
            lua_pushliteral(L, "too many results to resume");
            return -1;
        }
        lua_xmove(co, L, nres);
        return nres;
    }
    lua_xmove(co, L, 1);  // the error
    return -1;
}

int Resume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argexpected(L, co, 1, "thread");  // as the standard library words it
    const int r = AuxResume(L, co, lua_gettop(L) - 1);
    if (r < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    lua_insert(L, -(r + 1));
    return r + 1;
}

int WrapCall(lua_State* L) {
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    const int r = AuxResume(L, co, lua_gettop(L));
    if (r >= 0) return r;
    int status = lua_status(co);
    if (status != LUA_OK && status != LUA_YIELD) {
        // The coroutine failed: close its to-be-closed variables (script code, so marked too).
        {
            ScriptCall mark(co);
#if LUA_VERSION_RELEASE_NUM >= 50406
            status = lua_closethread(co, L);
#else
            status = lua_resetthread(co);
#endif
        }
        lua_xmove(co, L, 1);
    }
    if (status != LUA_ERRMEM && lua_type(L, -1) == LUA_TSTRING) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int Wrap(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_pushcclosure(L, WrapCall, 1);
    return 1;
}

}  // namespace

namespace detail {

RunningCalls gRunning;

// A call made while an interruption is under way (a handler, a close method) is part of it.
void JoinInterruption(lua_State* L) noexcept { HookThread(L); }

// The interruption is over once the calls it stopped have ended. A signal may start another
// between the test and the store: then look again.
void LeaveInterruption(int depth) noexcept {
    while (gCalls.pending.load(kRelaxed) && depth <= gLevel.load(kRelaxed)) {
        const unsigned generation = gGeneration.load(kRelaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        gCalls.pending.store(false, kRelaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (gGeneration.load(kRelaxed) == generation) break;
        gCalls.pending.store(true, kRelaxed);
    }
}

}  // namespace detail

void BindScriptThread() {
    gScriptThread = pthread_self();
    gBound.store(true);
}

void InterruptScripts(int signal) noexcept {
    const int saved = errno;
    if (OnScriptThread())
        Interrupt(0, "interrupted");
    else
        pthread_kill(gScriptThread, signal);
    errno = saved;
}

void ArmDeadline(double seconds) {
    if (!MakeTimer()) return;
    gArmedLevel.store(-1, kRelaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gFired.store(false, kRelaxed);
    // Far enough for any test, short of overflowing.
    const double ns = std::clamp(seconds, 0.0, 1e8) * 1e9;
    const int64_t deadline = Now() + static_cast<int64_t>(ns);
    gDeadline.store(deadline, kRelaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gArmedLevel.store(gCalls.depth.load(kRelaxed), kRelaxed);
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(deadline / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(deadline % 1000000000);
    timer_settime(gTimer, TIMER_ABSTIME, &when, nullptr);
}

bool DisarmDeadline() {
    if (!MakeTimer()) return false;
    gArmedLevel.store(-1, kRelaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const itimerspec off{};
    timer_settime(gTimer, 0, &off, nullptr);
    return gFired.exchange(false, kRelaxed);
}

void MarkCoroutines(lua_State* L) {
    lua_getglobal(L, "coroutine");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, Resume);
        lua_setfield(L, -2, "resume");
        lua_pushcfunction(L, Wrap);
        lua_setfield(L, -2, "wrap");
    }
    lua_pop(L, 1);
}

}  // namespace vell
