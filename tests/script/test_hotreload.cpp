// Reloading modules and component scripts in a running environment: which members take the new
// code, which keep the game's state, and what a failed reload leaves.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "core/AppMgr.h"
#include "crypto/Interpreter.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "script/HotReload.h"
#include "script/Lua.h"
#include "script/LuaMgr.h"
#include "script/LuaMono.h"
#include "support/LuaText.h"
#include "support/ShellTest.h"

using namespace vell;

namespace {

// Drives reloads against a live Lua environment and checks what changed and what survived. Most
// tests write a module file, load it through Lua, overwrite it and call HotReload, then compare
// the returned result line and probe the running state with Eval. The component test passes old
// and new script text directly and lets frames of the engine loop run the hooks. Globals set in
// one Eval remain for the next, which is how old tables and functions are held across a reload.
class HotReloadTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        engine::Loop::Get().Reset();
        engine::Loop::Get().UseManualClock(0.02);
        AppMgr::Inst();
        logId = engine::Log::Subscribe([this](const std::string& t, const std::string&, engine::LogType k) {
            if (k == engine::LogType::Log) lines.push_back(t);
            if (k == engine::LogType::Error || k == engine::LogType::Exception) errors.push_back(t);
        });
    }
    void TearDown() override {
        // The log callback captures this fixture and appends to its vectors, so it goes first:
        // nothing the steps below may log reaches them any more.
        engine::Log::Unsubscribe(logId);
        engine::Loop::Get().Reset();
        ShellTest::TearDown();
    }

    // A packaged module file, encrypted with the build's byte key as the shell reads it.
    void Module(const std::string& file, const std::string& text) {
        std::vector<uint8_t> b(text.begin(), text.end());
        Ferrox::Interpreter::Encrypt(b, AppMgr::Inst().ByteKey());
        test::TempApp::Write(app.streaming() / "Lua" / file, std::string(b.begin(), b.end()));
    }
    std::string Eval(const std::string& code) { return test::RunToText(LuaMgr::Inst().luaEnv(), code); }
    int Count(const std::string& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }

    std::vector<std::string> lines, errors;
    int logId = 0;
};

}  // namespace

TEST_F(HotReloadTest, TableModuleTakesNewFunctionsAndKeepsItsState) {
    Module("game/mod.lua", R"(
        local M = { count = 0, speed = 5 }
        M.config = { depth = 1 }
        M.Enemy = {}
        M.Enemy.__index = M.Enemy
        function M.Enemy.new() return setmetatable({}, M.Enemy) end
        function M.Enemy:cry() return 'old cry' end
        function M.tick() M.count = M.count + 1 return 'old' end
        function M.kept() return 'kept' end
        return M
    )");
    // Sets up what the reload must respect: `held` is the old function itself, `enemy` has the old
    // Enemy table as its metatable, count reaches 2 after two ticks, and speed goes from 5 to 7 at
    // run time.
    Eval(R"(
        mod = require 'game.mod'
        held = mod.tick
        enemy = mod.Enemy.new()
        mod.tick() mod.tick()
        mod.speed = 7
    )");
    Module("game/mod.lua", R"(
        local M = { count = 100, speed = 9, fresh = 'fresh' }
        M.config = { depth = 2 }
        M.Enemy = {}
        M.Enemy.__index = M.Enemy
        function M.Enemy:cry() return 'new cry' end
        function M.tick() M.count = M.count + 10 return 'new' end
        function M.total() return M.count end
        return M
    )");
    HotReload::Result r = HotReload::ReloadModule("game.mod");
    ASSERT_TRUE(r.ok) << r.line;
    // The two replaced are tick and Enemy.cry, the added one is total, and the tables are the
    // module and Enemy. config holds no functions and fresh is a string, so neither is counted.
    EXPECT_EQ(r.line, "reloaded StreamingAssets/Lua/game/mod.lua: 2 functions replaced, 1 added in 2 tables");
    EXPECT_EQ(Count(r.line), 1);
    // The old table stays the module, with the new code working on its state.
    EXPECT_EQ(Eval("return tostring(require 'game.mod' == mod)"), "true");
    // The new tick adds 10 to the live 2, giving 12. Had its upvalue M stayed bound to the table
    // built by the new run, that table would have gone from 100 to 110 and mod.count would still
    // read 2.
    EXPECT_EQ(Eval("return mod.tick() .. ' ' .. mod.count .. ' ' .. mod.total()"), "new 12 12");
    // Plain values already present stay, also inside the nested config table; only the missing
    // fresh comes from the new file. kept, which the new file lacks, is not removed.
    EXPECT_EQ(Eval("return mod.speed .. ' ' .. mod.config.depth .. ' ' .. mod.fresh .. ' ' .. mod.kept()"),
              "7 1 fresh kept");
    // Objects made by the old code see the new methods through their old class table.
    EXPECT_EQ(Eval("return enemy:cry()"), "new cry");
    // A function held elsewhere keeps the old code, still on the module's state.
    EXPECT_EQ(Eval("return held() .. ' ' .. mod.count"), "old 13");
}

TEST_F(HotReloadTest, LocalsWithoutAValueKeepTheOldOnesAndOthersTakeTheNewCode) {
    // Both versions have the same locals and differ only in the version text and the speed.
    // `panel` has no value when the chunk ends, while `speed` and `describe` do, and that decides
    // which of them is carried over.
    auto code = [](const std::string& version, int speed) {
        return "local M = {}\n"
               "local panel\n"
               "local speed = " + std::to_string(speed) + "\n"
               "local function describe() return tostring(panel) .. ' at ' .. speed end\n"
               "function M.set(p) panel = p end\n"
               "function M.get() return '" + version + " ' .. describe() end\n"
               "return M\n";
    };
    Module("ui.lua", code("v1", 5));
    Eval("ui = require 'ui' ui.set('Panel')");
    Module("ui.lua", code("v2", 8));
    ASSERT_TRUE(HotReload::ReloadModule("ui").ok);
    EXPECT_EQ(Eval("return ui.get()"), "v2 Panel at 8");
    // The kept local is one for old and new code from now on.
    EXPECT_EQ(Eval("ui.set('Other') return ui.get()"), "v2 Other at 8");
}

TEST_F(HotReloadTest, OtherModuleValuesAndGlobalsFollowTheirOwnRules) {
    const struct {
        const char* oldCode;
        const char* newCode;
        const char* probe;     // after the reload
        const char* expected;
        const char* lineEnd;
    } cases[] = {
        // A value that is not a table is replaced whole.
        {"return 'one'", "return 'two'", "return require 'm'", "two",
         "no function changed; its value (string) replaces the old one"},
        {"return { n = 1 }", "return 42", "return tostring(require 'm')", "42",
         "no function changed; its value (number) replaces the old one"},
        // Globals set by a module follow the table rule in the global table.
        {"Level = 1 function Greet() return 'old' end",
         "Level = 1 Extra = 2 function Greet() Level = Level + 1 return 'new' end",
         "return Greet() .. Level .. Extra .. tostring(require 'm')", "new42true",
         "1 function replaced in 1 table"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newCode);
        // Each case gets its own name, m1 to m3, since require would hand back the cached value of
        // an earlier case.
        const std::string name = "m" + std::to_string(++n);
        auto probe = [&](std::string code) {
            // The loop ends because 'm1' with its quotes no longer contains an m directly followed
            // by a quote.
            for (size_t at; (at = code.find("'m'")) != std::string::npos;) code.replace(at, 3, "'" + name + "'");
            return Eval(code);
        };
        Module(name + ".lua", c.oldCode);
        // Matters to the third case: Level is 3 when the reload runs, so the file's Level = 1 is
        // ignored, Greet raises it to 4 and Extra arrives as 2. With the true that require gives
        // for a module returning nothing, that makes new42true.
        probe("require 'm' Level = 3");
        Module(name + ".lua", c.newCode);
        HotReload::Result r = HotReload::ReloadModule(name);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.line, "reloaded StreamingAssets/Lua/" + name + ".lua: " + c.lineEnd);
        EXPECT_EQ(probe(c.probe), c.expected);
    }
}

TEST_F(HotReloadTest, AFailedReloadKeepsTheOldCodeAndTheGlobals) {
    Module("game/mod.lua", "local M = {} function M.f() return 'old' end return M");
    Eval("mod = require 'game.mod'");
    const struct {
        const char* code;
        bool plain;  // written without encryption, under decryption
        const char* message;
        // True just for the case that fails while running; a chunk that does not compile has no
        // call stack to show.
        bool traceback;
    } cases[] = {
        {"local M = { function M.f() end", false, "game/mod.lua:1:", false},
        {"Leaked = 1 error('boom')", false, "game/mod.lua:1: boom", true},
        {"return {}", true, "the file may need encrypting with `vell pack-lua`", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        if (c.plain)
            test::TempApp::Write(app.streaming() / "Lua/game/mod.lua", c.code);
        else
            Module("game/mod.lua", c.code);
        HotReload::Result r = HotReload::ReloadModule("game.mod");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.line.rfind("reload of StreamingAssets/Lua/game/mod.lua failed, the old code stays: ", 0), 0u)
            << r.line;
        EXPECT_NE(r.line.find(c.message), std::string::npos) << r.line;
        EXPECT_EQ(!r.traceback.empty(), c.traceback) << r.traceback;
        EXPECT_EQ(errors.back(), r.line);
        // The second case assigns Leaked before it raises, so nil here shows that globals set by a
        // failed run do not get through.
        EXPECT_EQ(Eval("return mod.f() .. ' ' .. tostring(Leaked)"), "old nil");
    }
    Module("game/mod.lua", "local M = {} function M.f() return 'fixed' end return M");
    EXPECT_TRUE(HotReload::ReloadModule("game.mod").ok);
    EXPECT_EQ(Eval("return mod.f()"), "fixed");

    // Reloading a module that was not required counts as success with an explanation, not as a
    // failure.
    HotReload::Result never = HotReload::ReloadModule("game.never");
    EXPECT_TRUE(never.ok);
    EXPECT_NE(never.line.find("has not finished loading"), std::string::npos) << never.line;
}

namespace {

const char* kUnit = R"(
count = 0
local label
function OnStart() label = self.own.name end
function OnUpdate() count = count + 1 print('v1 ' .. label .. ' ' .. count) end
)";

}  // namespace

TEST_F(HotReloadTest, ComponentUnitsKeepTheirFieldsAndCallTheNewHooks) {
    std::vector<LuaMono*> monos;
    for (const char* name : {"A", "B", "Later"}) {
        auto* obj = engine::GameObject::Create(name);
        // The component is filled in while its object is inactive, because activation is what gets
        // the script loaded. "Later" is not activated, so it has no running unit when the reload
        // comes.
        obj->SetActive(false);
        auto* m = obj->AddComponent<LuaMono>();
        m->luaAsset = engine::TextAsset{"Walker", kUnit};
        m->bStart = true;
        m->bUpdateState = true;
        m->injectionArray = {{"own", obj}};
        monos.push_back(m);
    }
    // A script that does not name the fields of another: the component keeps its own text.
    auto* other = engine::GameObject::Create("Other")->AddComponent<LuaMono>();
    // Same asset name, different text: the reload picks components by their old text, not by the
    // name alone.
    other->luaAsset = engine::TextAsset{"Walker", "function OnUpdate() end"};
    monos[0]->gameObject()->SetActive(true);
    monos[1]->gameObject()->SetActive(true);
    engine::Loop::Get().Frame();
    engine::Loop::Get().Frame();
    ASSERT_EQ(Count("v1 A 2"), 1) << (errors.empty() ? std::string() : errors.front());

    std::string next = kUnit;
    next.replace(next.find("print('v1 '"), 11, "print('v2 '");
    next += "function OnReload() print('reloaded ' .. label .. ' at ' .. count) end\n";
    HotReload::Result r = HotReload::ReloadComponents("units/Walker", kUnit, next);
    ASSERT_TRUE(r.ok) << r.line;
    // Functions are counted once for the script, not once per unit: OnStart and OnUpdate replaced,
    // OnReload added. The units are A and B, as Later has none yet.
    EXPECT_EQ(r.line, "reloaded text resource units/Walker: 2 functions replaced, 1 added in 2 units");
    // OnReload sees the kept state: label is still set though the new chunk leaves it empty, and
    // count is 2 although the new text assigns 0.
    EXPECT_EQ(Count("reloaded A at 2"), 1);
    EXPECT_EQ(Count("reloaded B at 2"), 1);
    engine::Loop::Get().Frame();
    EXPECT_EQ(Count("v2 A 3"), 1);
    EXPECT_EQ(Count("v2 B 3"), 1);
    int32_t count = 0;
    monos[0]->GetLuaVariable("count", count);
    EXPECT_EQ(count, 3) << "the new hook counts in the unit's own table";
    // A component that had not loaded its script yet loads the new text; the other script is untouched.
    EXPECT_EQ(monos[2]->luaAsset->text, next);
    EXPECT_EQ(other->luaAsset->text, "function OnUpdate() end");

    // A failed run in any unit leaves every unit on the old code.
    const std::string broken = next + "if self.own.name == 'B' then error('only B') end\n";
    HotReload::Result failed = HotReload::ReloadComponents("units/Walker", next, broken);
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.line.find("Walker.lua:7: only B"), std::string::npos) << failed.line;
    EXPECT_FALSE(failed.traceback.empty());
    engine::Loop::Get().Frame();
    EXPECT_EQ(Count("v2 A 4"), 1);
    EXPECT_EQ(monos[0]->luaAsset->text, next);
    EXPECT_EQ(errors.size(), 1u);

    // An error in OnReload is the unit's, as in any other hook: the new code stays in.
    const std::string raising = next + "function OnReload() error('in the hook') end\n";
    ASSERT_TRUE(HotReload::ReloadComponents("units/Walker", next, raising).ok);
    // One error from the failed reload above, plus one from OnReload in each of the units A and B.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors.back().find("Walker.lua:7: in the hook"), std::string::npos) << errors.back();
    EXPECT_EQ(monos[1]->luaAsset->text, raising);
}
