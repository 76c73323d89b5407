// Host calls into script units and the per-frame cost of script components.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "script/Lua.h"
#include "script/Registry.h"
#include "script/LuaMgr.h"
#include "script/LuaMono.h"
#include "shell/Shell.h"
#include "support/MedianReporter.h"

using namespace vell;

namespace {

LuaUnit& UnitWithFunction() {
    static std::shared_ptr<LuaUnit> unit = [] {
        auto u = LuaUnit::Builder();
        u->AddGlobal();
        lua_State* L = LuaMgr::Inst().luaEnv();
        u->PushTable(L);
        LuaMgr::Inst().RunChunk("calls = 0 function Ping() calls = calls + 1 end", "bench", -1);
        lua_pop(L, 1);
        return u;
    }();
    return *unit;
}

// Host calling a unit's script function by name.
void BM_ExcLuaAction(benchmark::State& state) {
    LuaUnit& u = UnitWithFunction();
    for (auto _ : state) benchmark::DoNotOptimize(u.ExcLuaAction("Ping"));
}
BENCHMARK(BM_ExcLuaAction)->Repetitions(5);

// Baseline: the same call with the plain C API (lua_getfield + lua_pcall).
void BM_PlainGetfieldPcall(benchmark::State& state) {
    LuaUnit& u = UnitWithFunction();
    lua_State* L = LuaMgr::Inst().luaEnv();
    u.PushTable(L);
    int table = lua_gettop(L);
    for (auto _ : state) {
        lua_getfield(L, table, "Ping");
        if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
    lua_settop(L, table - 1);
}
BENCHMARK(BM_PlainGetfieldPcall)->Repetitions(5);

// The plain C API doing what a call by name must: the unit's table read from the registry (the
// host holds a reference, not a stack slot) and a message handler (errors are logged with their
// traceback) around lua_getfield + lua_pcall.
void BM_PlainSameWork(benchmark::State& state) {
    LuaUnit& u = UnitWithFunction();
    lua_State* L = LuaMgr::Inst().luaEnv();
    u.PushTable(L);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    const int top = lua_gettop(L);
    for (auto _ : state) {
        lua_pushcfunction(L, [](lua_State*) { return 1; });
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_getfield(L, -1, "Ping");
        if (lua_pcall(L, 0, 0, top + 1) != LUA_OK) lua_pop(L, 1);
        lua_settop(L, top);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BM_PlainSameWork)->Repetitions(5);

// 1,000 LuaMono components with an every-frame hook; reports ns per component per frame.
void BM_LuaMonoUpdate1000(benchmark::State& state) {
    engine::Log::SetStderr(false);
    engine::Loop::Get().Reset();
    engine::Loop::Get().UseManualClock(1.0 / 60.0);
    constexpr int kComponents = 1000;
    for (int i = 0; i < kComponents; ++i) {
        auto* m = engine::GameObject::Create("m")->AddComponent<LuaMono>();
        m->bUpdateState = true;
        m->LoadLua("Mono" + std::to_string(i), "n = 0 function OnUpdate() n = n + 1 end");
    }
    engine::Loop::Get().Frame();
    for (auto _ : state) engine::Loop::Get().Frame();
    state.counters["ns_per_component_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kComponents, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    engine::Loop::Get().Reset();
}
BENCHMARK(BM_LuaMonoUpdate1000)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Baseline of the hook: a plain loop of lua_rawgeti + lua_pcall over 1,000 functions, each
// compiled in an environment of its own as a component's script is.
void BM_PlainRawgetiPcall1000(benchmark::State& state) {
    constexpr int kFunctions = 1000;
    lua_State* L = LuaMgr::Inst().luaEnv();
    std::vector<int> refs;
    for (int i = 0; i < kFunctions; ++i) {
        lua_newtable(L);
        lua_newtable(L);
        lua_pushglobaltable(L);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        LuaMgr::Inst().RunChunk("n = 0 function OnUpdate() n = n + 1 end", "plain", -1);
        lua_getfield(L, -1, "OnUpdate");
        refs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        lua_pop(L, 1);
    }
    for (auto _ : state) {
        for (int ref : refs) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
            if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
        }
    }
    state.counters["ns_per_component_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFunctions, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (int ref : refs) luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BM_PlainRawgetiPcall1000)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// 1,000 resumes of a coroutine that yields: the script environment's coroutine library, which
// marks what it resumes so that a stop can reach it, against the standard one in a plain state.
constexpr const char* kResumes = R"(
    local co = coroutine.wrap(function() while true do coroutine.yield() end end)
    local resume, c2 = coroutine.resume, coroutine.create(function() while true do coroutine.yield() end end)
    return function() for i = 1, 500 do co() resume(c2) end end
)";
void RunResumes(benchmark::State& state, lua_State* L) {
    LoadChunk(L, kResumes, "resumes");
    PCall(L, 0, 1);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        PCall(L, 0, 0);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
void BM_Resume1000(benchmark::State& state) { RunResumes(state, LuaMgr::Inst().luaEnv()); }
BENCHMARK(BM_Resume1000)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_PlainResume1000(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    RunResumes(state, L);
    lua_close(L);
}
BENCHMARK(BM_PlainResume1000)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Start-up's share of the binding table: the table of every class built (as each run does once),
// and built and installed into a new Lua state, against the new state with its libraries alone.
void BM_RegisterAll(benchmark::State& state) {
    for (auto _ : state) {
        bind::Registry reg;
        shell::RegisterAll(reg);
        benchmark::DoNotOptimize(&reg);
    }
}
BENCHMARK(BM_RegisterAll)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_RegisterAndInstall(benchmark::State& state) {
    for (auto _ : state) {
        bind::Registry reg;
        shell::RegisterAll(reg);
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        reg.Install(L);
        lua_close(L);
    }
}
BENCHMARK(BM_RegisterAndInstall)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_PlainNewState(benchmark::State& state) {
    for (auto _ : state) {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        lua_close(L);
    }
}
BENCHMARK(BM_PlainNewState)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    vell::shell::Install();  // components bind their objects as the program does
    benchmark::Initialize(&argc, argv);
    vell::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* what, const char* name, const char* base, const char* goal) {
        if (!reporter.Has(name) || !reporter.Has(base)) return;
        std::printf("  %-48s %8.1f ns against %8.1f ns = %.2fx (goal %s)\n", what, reporter.Seconds(name) * 1e9,
                    reporter.Seconds(base) * 1e9, reporter.Seconds(name) / reporter.Seconds(base), goal);
    };
    std::printf("\nmedians:\n");
    ratio("ExcLuaAction vs lua_getfield + lua_pcall:", "BM_ExcLuaAction", "BM_PlainGetfieldPcall", "<= 1.3x");
    ratio("ExcLuaAction vs the same work in the C API:", "BM_ExcLuaAction", "BM_PlainSameWork", "none, for reading");
    // Per frame of 1,000 components; shown per component.
    auto perComponent = [&](const char* name) { return reporter.Seconds(name) * 1e9 / 1000; };
    if (reporter.Has("BM_LuaMonoUpdate1000") && reporter.Has("BM_PlainRawgetiPcall1000"))
        std::printf("  %-48s %8.1f ns against %8.1f ns = %.2fx (goal <= 1.3x)\n",
                    "LuaMono hook per component vs rawgeti + pcall:", perComponent("BM_LuaMonoUpdate1000"),
                    perComponent("BM_PlainRawgetiPcall1000"),
                    reporter.Seconds("BM_LuaMonoUpdate1000") / reporter.Seconds("BM_PlainRawgetiPcall1000"));
    ratio("1,000 coroutine resumes vs the standard library:", "BM_Resume1000", "BM_PlainResume1000", "<= 1.1x");
    if (reporter.Has("BM_RegisterAll") && reporter.Has("BM_RegisterAndInstall") && reporter.Has("BM_PlainNewState"))
        std::printf("  %-48s %8.1f us, installed in a new state %8.1f us (a new state alone %6.1f us)\n",
                    "binding table of every class:", reporter.Seconds("BM_RegisterAll") * 1e6,
                    reporter.Seconds("BM_RegisterAndInstall") * 1e6, reporter.Seconds("BM_PlainNewState") * 1e6);
    benchmark::Shutdown();
    return 0;
}
