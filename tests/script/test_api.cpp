// The API reference and the language-server stubs come from the same table as the binding.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <regex>
#include <sstream>

#include "script/Binding.h"
#include "script/Lua.h"
#include "shell/Shell.h"
#include "support/ShellTest.h"

using namespace vell;

namespace {

struct Texts {
    std::string reference, luals;
};

Texts Write(const bind::Registry& reg) {
    std::ostringstream a, b;
    reg.WriteReference(a);
    reg.WriteLuaLS(b);
    return {a.str(), b.str()};
}

}  // namespace

TEST(ApiListing, EveryBoundMemberAppearsInBothTexts) {
    bind::Registry reg;
    shell::RegisterAll(reg);
    Texts t = Write(reg);
    int members = 0;
    for (const bind::ClassInfo* cls : reg.Sorted()) {
        EXPECT_NE(t.luals.find("---@class " + cls->name), std::string::npos) << cls->name;
        for (const auto& m : cls->members) {
            if (m->kind == bind::MemberKind::Constructor) continue;
            ++members;
            EXPECT_NE(t.reference.find(cls->name + "\t"), std::string::npos) << cls->name;
            EXPECT_NE(t.reference.find("\t" + m->name + "\t"), std::string::npos) << cls->name << "." << m->name;
            bool asField = t.luals.find("---@field " + m->name + " ") != std::string::npos;
            bool asFunction = t.luals.find(cls->name + "." + m->name + "(") != std::string::npos ||
                              t.luals.find(cls->name + ":" + m->name + "(") != std::string::npos;
            EXPECT_TRUE(asField || asFunction) << cls->name << "." << m->name;
        }
    }
    EXPECT_GT(members, 40);
}

TEST(ApiListing, LanguageServerStubsFollowTheAnnotationSyntax) {
    bind::Registry reg;
    shell::RegisterAll(reg);
    std::string luals = Write(reg).luals;

    // The documented annotation forms, plus the plain Lua declarations they annotate.
    const std::string name = R"([A-Za-z_][A-Za-z0-9_]*)";
    const std::string path = name + R"((\.)" + name + ")*";
    const std::string type = R"([^\s].*)";
    const std::regex forms[] = {
        std::regex(R"(---@meta)"),
        std::regex("---@class " + path + "( ?: ?" + path + ")?"),
        std::regex("---@field " + name + " " + type),
        std::regex("---@param " + name + "\\?? " + type),
        std::regex("---@return " + type),
        std::regex("---@overload fun\\(.*\\)(: .+)?"),
        std::regex(path + " = " + path + " or \\{\\}"),
        std::regex(path + " = \\{\\}"),
        std::regex("function " + path + "[.:]" + name + "\\((" + name + "(, " + name + ")*)?\\) end"),
        std::regex(""),
    };
    std::istringstream in(luals);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        bool ok = false;
        for (const auto& f : forms) ok = ok || std::regex_match(line, f);
        EXPECT_TRUE(ok) << "line " << n << ": " << line;
    }
    ASSERT_EQ(luals.rfind("---@meta", 0), 0u);

    // The stubs are also valid Lua, so the server (and luac) read them as a library file.
    lua_State* L = luaL_newstate();
    int rc = luaL_loadbufferx(L, luals.data(), luals.size(), "=stubs", "t");
    EXPECT_EQ(rc, LUA_OK) << lua_tostring(L, -1);
    lua_close(L);
}

namespace {
using ApiTest = vell::test::ShellTest;
}  // namespace

TEST_F(ApiTest, ScriptErrorsOfTheTableUseTheClassNames) {
    LuaMgr& lua = (AppMgr::Inst(), LuaMgr::Inst());
    lua_State* L = lua.luaEnv();
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"return select(2, pcall(Vell.AppMgr))", "Vell.AppMgr does not have a constructor!"},
        {"return select(2, pcall(Vell.NetWorkClient.Connect, Vell.NetWorkClient.Builder()))",
         "invalid arguments to Vell.NetWorkClient.Connect!"},
        {"return select(2, pcall(Vell.LogTools, 'x'))", "invalid arguments to Vell.LogTools constructor!"},
        {"return type(Vell.LogTools())", "userdata"},
        {"local found, path = Vell.AppMgr.Inst:LuaPath('x') return tostring(found) .. ' ' .. path", "false Lua/x"},
        {"return Vell.Const.SDKMasterFileName .. ' ' .. Vell.AppMgr.SrcRevision", "GameHelper src_revision"},
        {"return select(2, pcall(function() return Vell.AppMgr.Inst:GetAppBoolDefinition() end))",
         "invalid arguments to Vell.AppMgr.GetAppBoolDefinition!"},
    };
    for (const Case& c : cases) {
        lua_pushglobaltable(L);
        LoadChunk(L, c.code, "api.lua", -1);
        lua_remove(L, -2);
        PCall(L, 0, 1);
        const char* s = lua_tostring(L, -1);
        EXPECT_STREQ(s ? s : "<nil>", c.result) << c.code;
        lua_pop(L, 1);
    }
}
