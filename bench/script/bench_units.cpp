// Host calls into script units and the per-frame cost of script components.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <vector>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "script/Lua.h"
#include "script/LuaMgr.h"
#include "script/LuaMono.h"
#include "shell/Shell.h"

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
BENCHMARK(BM_ExcLuaAction);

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
BENCHMARK(BM_PlainGetfieldPcall);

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
BENCHMARK(BM_PlainSameWork);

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
BENCHMARK(BM_LuaMonoUpdate1000)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(BM_PlainRawgetiPcall1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    vell::shell::Install();  // components bind their objects as the program does
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
