// The JSON writer against nlohmann's own dump of the same object, and the chat rotation
// called from Lua against the same rotation written in Lua.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <string>

#include "engine/Log.h"
#include "script/Lua.h"
#include "script/LuaMgr.h"
#include "shell/Shell.h"
#include "util/Json.h"

using namespace vell;

namespace {

// A payment request as the payment flow builds it: texts, numbers, Chinese names.
json::Value PaymentRequest() {
    json::Value v = json::Value::object();
    v["orderid"] = "202401010000123456";
    v["productid"] = "com.game.gem60";
    v["productname"] = "\xE5\xAE\x9D\xE7\x9F\xB3 60";  // 宝石 60
    v["pricecode"] = "6.0";
    v["roleid"] = "1234567890123";
    v["rolename"] = "\xE5\x8B\x87\xE8\x80\x85\xE4\xB8\x80\xE5\x8F\xB7";  // 勇者一号
    v["rolelevel"] = 57;
    v["serverid"] = "s12";
    v["servername"] = "\xE4\xB8\x9C\xE6\x96\xB9 12 \"new\"";
    v["extracode"] = "Vell";
    v["timestamp"] = 1700000000123;
    v["signcode"] = "900150983cd24fb0d6963f7d28e17f72";
    v["buynum"] = 1;
    v["coinnum"] = 60;
    v["productdesc"] = "A pile of gems\nfor the brave";
    v["vipcode"] = "";
    return v;
}

void BM_JsonWrite(benchmark::State& state) {
    const json::Value v = PaymentRequest();
    for (auto _ : state) benchmark::DoNotOptimize(json::Write(v));
}
BENCHMARK(BM_JsonWrite);

// Baseline: nlohmann's compact dump (UTF-8 as it is).
void BM_NlohmannDump(benchmark::State& state) {
    const json::Value v = PaymentRequest();
    for (auto _ : state) benchmark::DoNotOptimize(v.dump());
}
BENCHMARK(BM_NlohmannDump);

// Also nlohmann's ASCII-only dump, the closest to the shell's rule.
void BM_NlohmannDumpAscii(benchmark::State& state) {
    const json::Value v = PaymentRequest();
    for (auto _ : state) benchmark::DoNotOptimize(v.dump(-1, ' ', true));
}
BENCHMARK(BM_NlohmannDumpAscii);

lua_State* Lua() {
    static lua_State* L = [] {
        engine::Log::SetStderr(false);
        shell::Install();
        lua_State* s = LuaMgr::Inst().luaEnv();
        LuaMgr::Inst().RunChunk(R"(
            text = string.rep('Hello, World 2024! chat line xyz ', 128):sub(1, 4096)
            -- The rotation in Lua, as fast as Lua does it: one gsub with a table of replacements.
            function Rotate(s, k)
                local map = {}
                for c = 48, 57 do map[string.char(c)] = string.char(48 + (c - 48 + k) % 10) end
                for _, range in ipairs({{65, 90}, {97, 122}}) do
                    for c = range[1], range[2] do
                        local v = (c - 65 + k) % 58
                        map[string.char(c)] = string.char((v < 26 or v > 31) and 65 + v or 71 + v)
                    end
                end
                return (s:gsub('%w', map))
            end
            function HostRotate(s, k) return Vell.Tools.TranChatStringA1(s, k) end
            assert(Rotate(text, 7) == HostRotate(text, 7))
        )",
                                "bench", 0);
        return s;
    }();
    return L;
}

void CallRotation(benchmark::State& state, const char* function) {
    lua_State* L = Lua();
    lua_getglobal(L, function);
    const int fn = lua_gettop(L);
    lua_getglobal(L, "text");
    const int text = lua_gettop(L);
    for (auto _ : state) {
        lua_pushvalue(L, fn);
        lua_pushvalue(L, text);
        lua_pushinteger(L, 7);
        lua_call(L, 2, 1);
        benchmark::DoNotOptimize(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_settop(L, fn - 1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}

void BM_TranChatFromLua(benchmark::State& state) { CallRotation(state, "HostRotate"); }
BENCHMARK(BM_TranChatFromLua);

void BM_TranChatInLua(benchmark::State& state) { CallRotation(state, "Rotate"); }
BENCHMARK(BM_TranChatInLua);

}  // namespace

BENCHMARK_MAIN();
