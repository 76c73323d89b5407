// Cost of the binding table against the plain Lua C API doing the same work, in the same run.
// Each benchmark iteration is one protected call of a Lua loop of kCalls calls; items are calls.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "script/Binding.h"
#include "script/Lua.h"

namespace {

constexpr lua_Integer kCalls = 1000000;

struct Acc {
    int64_t Add(int64_t d) { return total += d; }
    int64_t total = 0;
};
// Same, bound with a property too, so its objects index through the accessor fallback.
struct AccWithProperty : Acc {};
class AccMono : public engine::Behaviour {
public:
    int64_t Add(int64_t d) { return total += d; }
    int64_t total = 0;
};
struct MathTag {};

int PlainAdd(lua_State* L) {
    const lua_Integer a = luaL_checkinteger(L, 1);
    const lua_Integer b = luaL_checkinteger(L, 2);
    lua_pushinteger(L, a + b);
    return 1;
}

int PlainAccAdd(lua_State* L) {
    Acc* acc = *static_cast<Acc**>(luaL_checkudata(L, 1, "PlainAcc"));
    lua_pushinteger(L, acc->Add(luaL_checkinteger(L, 2)));
    return 1;
}

class Fixture {
public:
    Fixture() {
        auto math = reg_.Class<MathTag>("Bench.Math");
        math.StaticMethod("Add", [](int64_t a, int64_t b) { return a + b; });
        math.Constant("Answer", int64_t{42});
        math.StaticProperty("Seven", [] { return int64_t{7}; });
        reg_.Class<Acc>("Bench.Acc").Method("Add", &Acc::Add);
        auto withProperty = reg_.Class<AccWithProperty>("Bench.AccWithProperty");
        withProperty.Method("Add", [](AccWithProperty& a, int64_t d) { return a.Add(d); });
        withProperty.Property("total", [](const AccWithProperty& a) { return a.total; });
        reg_.Class<AccMono>("Bench.AccMono").Method("Add", &AccMono::Add);

        L = luaL_newstate();
        luaL_openlibs(L);
        reg_.Install(L);

        // The plain object: a userdata holding the pointer, its metatable's __index a method table.
        *static_cast<Acc**>(lua_newuserdatauv(L, sizeof(Acc*), 0)) = &plain_;
        luaL_newmetatable(L, "PlainAcc");
        lua_newtable(L);
        lua_pushcfunction(L, PlainAccAdd);
        lua_setfield(L, -2, "Add");
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "plainAcc");
        lua_pushcfunction(L, PlainAdd);
        lua_setglobal(L, "plainAdd");
        vell::LoadChunk(L, "Plain = {Math = {Add = plainAdd, Answer = 42}}", "setup.lua");
        vell::PCall(L, 0, 0);
        lua_pushcfunction(L, PlainAccAdd);
        lua_setglobal(L, "plainAccAdd");

        vell::bind::Push(L, &bound_);
        lua_setglobal(L, "boundAcc");
        vell::bind::Push(L, &withProperty_);
        lua_setglobal(L, "boundAccWithProperty");
        go_ = engine::GameObject::Create("bench");
        vell::bind::Push(L, go_->AddComponent<AccMono>());
        lua_setglobal(L, "boundMono");
    }
    ~Fixture() {
        lua_close(L);
        engine::Scene::Clear();
    }

    // Compiles `loop` once; Run calls it with kCalls.
    void Prepare(const char* loop) {
        vell::LoadChunk(L, loop, "bench.lua");
        ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    void Run() {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
        lua_pushinteger(L, kCalls);
        vell::PCall(L, 1, 0);
    }

private:
    vell::bind::Registry reg_;
    Acc plain_, bound_;
    AccWithProperty withProperty_;
    engine::GameObject* go_ = nullptr;
    lua_State* L = nullptr;
    int ref_ = LUA_NOREF;
};

void RunLoop(benchmark::State& state, const char* loop) {
    Fixture f;
    f.Prepare(loop);
    for (auto _ : state) f.Run();
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// Static function with two arguments, called through a local.
void BM_StaticPlain(benchmark::State& s) {
    RunLoop(s, "local n = ... local f = plainAdd local r for i = 1, n do r = f(i, 2) end");
}
void BM_StaticBound(benchmark::State& s) {
    RunLoop(s, "local n = ... local f = Bench.Math.Add local r for i = 1, n do r = f(i, 2) end");
}
// The same through namespace tables, as scripts usually write it.
void BM_StaticPlainQualified(benchmark::State& s) {
    RunLoop(s, "local n = ... local r for i = 1, n do r = Plain.Math.Add(i, 2) end");
}
void BM_StaticBoundQualified(benchmark::State& s) {
    RunLoop(s, "local n = ... local r for i = 1, n do r = Bench.Math.Add(i, 2) end");
}

// Reading a class constant and a static property, against a field of plain tables.
void BM_ConstantPlain(benchmark::State& s) {
    RunLoop(s, "local n = ... local r for i = 1, n do r = Plain.Math.Answer end");
}
void BM_ConstantBound(benchmark::State& s) {
    RunLoop(s, "local n = ... local r for i = 1, n do r = Bench.Math.Answer end");
}
void BM_StaticPropertyBound(benchmark::State& s) {
    RunLoop(s, "local n = ... local r for i = 1, n do r = Bench.Math.Seven end");
}

// Instance method: a plain C function taking the userdata, then method-call syntax on both sides.
void BM_MethodPlainFunction(benchmark::State& s) {
    RunLoop(s, "local n = ... local f, o = plainAccAdd, plainAcc local r for i = 1, n do r = f(o, i) end");
}
void BM_MethodPlainSyntax(benchmark::State& s) {
    RunLoop(s, "local n = ... local o = plainAcc local r for i = 1, n do r = o:Add(i) end");
}
void BM_MethodBound(benchmark::State& s) {
    RunLoop(s, "local n = ... local o = boundAcc local r for i = 1, n do r = o:Add(i) end");
}
void BM_MethodBoundWithProperty(benchmark::State& s) {
    RunLoop(s, "local n = ... local o = boundAccWithProperty local r for i = 1, n do r = o:Add(i) end");
}
void BM_MethodBoundEngineObject(benchmark::State& s) {
    RunLoop(s, "local n = ... local o = boundMono local r for i = 1, n do r = o:Add(i) end");
}

BENCHMARK(BM_StaticPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticPlainQualified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticBoundQualified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstantPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstantBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticPropertyBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethodPlainFunction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethodPlainSyntax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethodBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethodBoundWithProperty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethodBoundEngineObject)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
