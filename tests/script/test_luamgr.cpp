/*
 * Exercises how require finds, decrypts and compiles script files, how the loader list changes
 * that search, and how the launch unit carries calls and values between C++ and Lua. Tests bring
 * up AppMgr before they use LuaMgr, write files into a temporary app, then run chunks through Eval
 * and check the first result or the LuaError thrown. One environment serves a whole test, so a
 * module once required stays in package.loaded, and a second lookup of the same name needs that
 * entry cleared first.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdlib>
#include <filesystem>

#include "core/AppMgr.h"
#include "crypto/Interpreter.h"
#include "engine/Folders.h"
#include "engine/Log.h"
#include "script/Binding.h"
#include "script/Lua.h"
#include "script/LuaMgr.h"
#include "sdk/GameHelperBridge.h"
#include "support/ShellTest.h"

using namespace vell;

namespace {

class LuaMgrTest : public test::ShellTest {
protected:
    // Writes a packaged script, encrypted with the build's byte key unless `plain`.
    void Packaged(const std::string& file, const std::string& text, bool plain = false) {
        test::TempApp::Write(app.streaming() / "Lua" / file, plain ? text : Encrypt(text));
    }
    static std::string Encrypt(const std::string& text) {
        std::vector<uint8_t> b(text.begin(), text.end());
        Ferrox::Interpreter::Encrypt(b, AppMgr::Inst().ByteKey());
        return std::string(b.begin(), b.end());
    }
    // Runs a chunk in the global environment; returns its first result as text.
    std::string Eval(const std::string& code) {
        lua_State* L = LuaMgr::Inst().luaEnv();
        lua_pushglobaltable(L);
        // LoadChunk takes the global table on top of the stack as the chunk's environment and
        // leaves the function above it. The table is then removed from beneath, so that only the
        // function is left for PCall.
        LoadChunk(L, code, "test.lua", -1);
        lua_remove(L, -2);
        PCall(L, 0, 1);
        std::string out = lua_isnil(L, -1) ? "nil" : luaL_tolstring(L, -1, nullptr);
        // The result is copied into `out` first, since its text belongs to a Lua value that this
        // drops from the stack.
        lua_settop(L, 0);
        return out;
    }

};

}  // namespace

TEST_F(LuaMgrTest, RequireFindsPackagedThenWritableCopies) {
    AppMgr& m = AppMgr::Inst();
    Packaged("folder/name.lua", "return 'packaged'");
    EXPECT_EQ(Eval("return require 'folder.name'"), "packaged");

    test::TempApp::Write(app.data() / "Lua/other/mod.lua", Encrypt("return 'writable'"));
    Packaged("other/mod.lua", "return 'packaged'");
    // Being on this list is what makes the writable copy win over the packaged one. The entry is
    // the file path with slashes and suffix, not the module name.
    m.outSideSrcLst.push_back("other/mod.lua");
    EXPECT_EQ(Eval("return require 'other.mod'"), "writable");
}

TEST_F(LuaMgrTest, ModuleNameEndingInLuaLosesItsSuffixToTheDotRule) {
    AppMgr::Inst();
    // Each dot becomes a slash before the suffix is added: main.lua turns into main/lua, then
    // main/lua.lua.
    Packaged("main/lua.lua", "return 'main/lua.lua'");
    EXPECT_EQ(Eval("return require 'main.lua'"), "main/lua.lua");
}

TEST_F(LuaMgrTest, DecryptSwitchDecidesHowBytesAreRead) {
    AppMgr& m = AppMgr::Inst();
    Packaged("plain.lua", "return 'plain'", /*plain=*/true);
    Packaged("broken.lua", "return +", /*plain=*/true);
    Packaged("empty.lua", "", /*plain=*/true);
    auto compileError = [&](const std::string& module) {
        try {
            Eval("return require '" + module + "'");
        } catch (const LuaError& e) {
            return std::string(e.what());
        }
        // Returned when nothing was thrown, so a check that looks for an expected message fails
        // and prints this text.
        return std::string("no error");
    };
    const std::string hint = "bloadluaDecrypt is on: the file may need encrypting with `vell pack-lua`";
    // Decrypting a plain file turns it into other bytes: the compile error names the chunk and
    // says why its bytes may be no script.
    const std::string garbled = compileError("plain");
    EXPECT_NE(garbled.find("plain.lua"), std::string::npos) << garbled;
    EXPECT_NE(garbled.find(hint), std::string::npos) << garbled;
    // An empty file is an empty module, whatever the switch says.
    EXPECT_EQ(Eval("return require 'empty'"), "true");
    EXPECT_EQ(LuaMgr::Inst().ReadLuaFile("empty"), "");

    // Takes effect on the next read: the same plain file that failed to compile above now comes
    // back as written.
    m.SetAppBoolDefinition("bloadluaDecrypt", false, true);
    EXPECT_EQ(LuaMgr::Inst().ReadLuaFile("plain"), "return 'plain'");
    EXPECT_EQ(LuaMgr::Inst().ReadLuaFile("empty"), "");
    EXPECT_EQ(LuaMgr::Inst().ReadLuaFile("missing"), std::nullopt);
    const std::string broken = compileError("broken");
    EXPECT_NE(broken.find("broken.lua:1:"), std::string::npos) << broken;
    EXPECT_EQ(broken.find("bloadluaDecrypt"), std::string::npos) << broken;
    // Bytes from a loader of the scripts' own are theirs: no hint about the byte key.
    m.SetAppBoolDefinition("bloadluaDecrypt", true, true);
    // Index 0 puts this loader ahead of the default one. Returning nullopt for other names lets
    // the search go on.
    LuaMgr::Inst().InsertPath(0, [](std::string name) -> std::optional<std::string> {
        if (name == "own") return "return +";
        return std::nullopt;
    });
    const std::string own = compileError("own");
    EXPECT_NE(own.find("own.lua:1:"), std::string::npos) << own;
    EXPECT_EQ(own.find("bloadluaDecrypt"), std::string::npos) << own;
}

TEST_F(LuaMgrTest, MissingModuleNamesTheFileLookedFor) {
    AppMgr& m = AppMgr::Inst();
    auto notFound = [&](const std::string& module) {
        try {
            Eval("return require '" + module + "'");
        } catch (const LuaError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    const std::string packaged = engine::Application::streamingAssetsPath() + "/Lua/game/absent.lua";
    EXPECT_NE(notFound("game.absent").find("module 'game.absent' not found:\n\tno file '" + packaged +
                                            "'\n\tno field package.preload['game.absent']"),
              std::string::npos)
        << notFound("game.absent");
    // Once an update listed the file, the writable copy is where it is looked for.
    m.outSideSrcLst.push_back("game/listed.lua");
    EXPECT_NE(notFound("game.listed").find("no file '" + engine::Application::persistentDataPath() +
                                           "/Lua/game/listed.lua'"),
              std::string::npos)
        << notFound("game.listed");
    // A loader of the scripts' own is mentioned as such.
    LuaMgr::Inst().InsertPath(0, [](std::string) { return std::optional<std::string>(); });
    // The custom loader stands first in the list, yet its line comes after the file's: the message
    // does not follow the list order.
    const std::string both = notFound("game.absent");
    EXPECT_NE(both.find("\n\tno file '" + packaged + "'\n\tno custom loader found 'game.absent'"), std::string::npos)
        << both;
}

TEST_F(LuaMgrTest, LoaderListOperations) {
    LuaMgr& lua = (AppMgr::Inst(), LuaMgr::Inst());
    Packaged("m.lua", "return 'default'");
    EXPECT_EQ(lua.PathCount(), 1);

    // A host loader inserted first wins.
    lua.InsertPath(0, [](std::string name) -> std::optional<std::string> {
        if (name != "m") return std::nullopt;
        return "return 'host'";
    });
    EXPECT_EQ(lua.PathCount(), 2);
    EXPECT_EQ(Eval("package.loaded.m = nil return require 'm'"), "host");
    EXPECT_THROW(lua.InsertPath(5, [](std::string) { return std::optional<std::string>(); }), std::out_of_range);
    EXPECT_EQ(lua.PathCount(), 2);

    lua.CleanWithPath();
    EXPECT_EQ(lua.PathCount(), 0);
    try {
        // Without clearing the entry, require would return the cached 'host' and never consult the
        // list, which is now empty and has lost the default loader as well.
        Eval("package.loaded.m = nil return require 'm'");
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("module 'm' not found"), std::string::npos) << e.what();
    }
}

TEST_F(LuaMgrTest, LaunchUnitIsMadeOnceAndFallsBackToGlobals) {
    LuaMgr& lua = (AppMgr::Inst(), LuaMgr::Inst());
    EXPECT_THROW(lua.SetVariable("early", 1), std::logic_error);
    lua.CreateLaunchUnit("GameHelper", "function Launch() return 1 end x = 5");
    // This content would raise if it ran; with the unit already made, the second call returns
    // without running it.
    lua.CreateLaunchUnit("GameHelper", "error('second content must not run')");
    LuaUnit* u = lua.Unit();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(Eval("return GameHelper.x"), "5");
    EXPECT_EQ(Eval("return x"), "nil");  // writes go to the unit's table
    // Eval runs in the global environment, so OnStart lands in the globals and not in the unit's
    // table.
    Eval("function OnStart() return 'global' end");
    EXPECT_TRUE(u->ExcLuaAction("OnStart"));  // found through the fallback
    // A function found neither in the unit nor in the globals is reported by the return value,
    // false or empty text, and not by a LuaError.
    EXPECT_FALSE(u->ExcLuaAction("NoSuchFunction"));
    EXPECT_EQ(u->ExcLuaFunc("NoSuchFunction", "{}"), "");
}

TEST_F(LuaMgrTest, UnitCallbacksVariablesAndDispose) {
    LuaMgr& lua = (AppMgr::Inst(), LuaMgr::Inst());
    lua.CreateLaunchUnit("GameHelper", "function Echo(s) return 'echo:' .. s end");
    std::string got;
    lua.SetDelegate("sdkLogin", LuaUnit::Action([&](const std::string& s) { got = "first " + s; }));
    // Setting the same name again replaces the callback, so only the second one runs.
    lua.SetDelegate("sdkLogin", LuaUnit::Action([&](const std::string& s) { got = "second " + s; }));
    lua.SetDelegate("sdkRead", LuaUnit::ByteFunc([](const std::string& s) {
        // For 'abc' the bytes are 3, 0 and 255. The zero in the middle shows that the result
        // reaches Lua by its length and is not cut like C text, hence the explicit length of 3 in
        // the comparison below.
        return std::vector<uint8_t>{uint8_t(s.size()), 0, 255};
    }));
    lua.SetVariable("i32", 7);
    lua.SetVariable("f", 2.5f);
    lua.SetVariable("s", std::string("text"));
    lua.SetVariable("i64", int64_t(1) << 40);
    Eval("GameHelper.sdkLogin('{}') GameHelper.r = GameHelper.sdkRead('abc')");
    EXPECT_EQ(got, "second {}");
    LuaUnit* u = lua.Unit();
    std::string r;
    u->GetLuaVariable("r", r);
    EXPECT_EQ(r, std::string("\x03\x00\xff", 3));
    int32_t i = 0;
    float f = 0;
    int64_t l = 0;
    u->GetLuaVariable("i32", i);
    u->GetLuaVariable("f", f);
    u->GetLuaVariable("i64", l);
    EXPECT_EQ(i, 7);
    EXPECT_FLOAT_EQ(f, 2.5f);
    EXPECT_EQ(l, int64_t(1) << 40);
    EXPECT_EQ(u->ExcLuaFunc("Echo", "hi"), "echo:hi");

    // Errors from the script reach the host caller with the chunk name.
    Eval("function GameHelper.Fails() error('bad thing') end");
    try {
        u->ExcLuaAction("Fails");
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("test.lua:1: bad thing"), std::string::npos) << e.what();
    }

    auto own = LuaUnit::Builder();
    // A disposed unit still takes calls: setting a variable and running an action give false, a
    // function gives empty text, and GetLuaVariable overwrites its output with the empty string,
    // so "unchanged" does not survive.
    own->Dispose();
    EXPECT_FALSE(own->SetLuaVariable("x", 1));
    EXPECT_FALSE(own->ExcLuaAction("Echo"));
    EXPECT_EQ(own->ExcLuaFunc("Echo", "x"), "");
    std::string s = "unchanged";
    own->GetLuaVariable("x", s);
    EXPECT_EQ(s, "");
}

TEST_F(LuaMgrTest, ScriptsManageTheLoaderList) {
    LuaMgr& lua = (AppMgr::Inst(), LuaMgr::Inst());
    // The loader returns script text, which is compiled for it, and nil for other names. DelPath
    // finds a loader by the function value that was inserted and ignores a function that is not in
    // the list, so the count is back at 1 afterwards.
    EXPECT_EQ(Eval(R"(
        local mgr = Vell.LuaMgr.Inst
        local function mine(name) if name == 'gen' then return "return 'generated'" end end
        mgr:InsertPath(0, mine)
        local got = require 'gen'
        mgr:DelPath(mine)
        mgr:DelPath(function() end)
        return got)"), "generated");
    EXPECT_EQ(lua.PathCount(), 1);
    try {
        Eval("Vell.LuaMgr.Inst:InsertPath(9, function() end)");
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("outside the loader list"), std::string::npos) << e.what();
    }
    EXPECT_EQ(lua.PathCount(), 1);
    EXPECT_EQ(Eval("return Vell.LuaMgr.Inst:ReadLuaFile('missing')"), "nil");
}

// Only the shell's loaders and package.preload serve require: a plain module in the working
// folder or on LUA_PATH, and anything on LUA_CPATH, stays out of reach.
TEST_F(LuaMgrTest, RequireUsesOnlyTheShellsLoadersAndPreload) {
    const auto cwd = std::filesystem::current_path();
    test::TempApp::Write(app.root() / "cwd/stray.lua", "return 'stray'");
    test::TempApp::Write(app.root() / "path/onpath.lua", "return 'onpath'");
    // Lua's stock search path includes the working folder, where stray.lua now lies.
    std::filesystem::current_path(app.root() / "cwd");
    // Lua reads these variables when its package library opens, so they are set before
    // AppMgr::Inst() and can be removed right after it.
    setenv("LUA_PATH_5_4", (app.root() / "path/?.lua").c_str(), 1);
    setenv("LUA_CPATH_5_4", (app.root() / "path/?.so").c_str(), 1);
    AppMgr::Inst();
    unsetenv("LUA_PATH_5_4");
    unsetenv("LUA_CPATH_5_4");
    EXPECT_EQ(Eval("return (pcall(require, 'stray'))"), "false");
    EXPECT_EQ(Eval("return (pcall(require, 'onpath'))"), "false");
    EXPECT_EQ(Eval("return package.loadlib"), "nil");
    EXPECT_EQ(Eval("package.preload.pre = function() return 'pre' end return require 'pre'"), "pre");
    Packaged("inside.lua", "return 'inside'");
    EXPECT_EQ(Eval("return require 'inside'"), "inside");
    // The working folder belongs to the whole process, so later tests would inherit the changed
    // one.
    std::filesystem::current_path(cwd);
}
