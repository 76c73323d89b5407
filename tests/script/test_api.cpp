// The API reference and the language-server stubs come from the same table as the binding.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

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


namespace {

const char* KindOf(bind::MemberKind k) {
    switch (k) {
        case bind::MemberKind::StaticMethod: return "static method";
        case bind::MemberKind::Method: return "method";
        case bind::MemberKind::StaticProperty: return "static property";
        case bind::MemberKind::Property: return "property";
        case bind::MemberKind::Field: return "field";
        case bind::MemberKind::StaticField: return "static field";
        case bind::MemberKind::Constant: return "constant";
        case bind::MemberKind::Constructor: return "constructor";
    }
    return "?";
}

std::string Call(const std::string& name, const bind::Callable& c) {
    std::string s = name + "(";
    for (size_t i = 0; i < c.names.size(); ++i) s += (i ? ", " : "") + c.names[i];
    return s + ")";
}

// What the binding holds, in the held list's form: a line for each class (constructible or not)
// and for each member overload or accessor.
std::vector<std::string> BoundList(const bind::Registry& reg) {
    std::vector<std::string> lines;
    for (const bind::ClassInfo* cls : reg.Sorted()) {
        lines.push_back(cls->name + "\t" + (cls->constructor ? "constructible" : "no constructor"));
        for (const auto& m : cls->members) {
            const std::string head = cls->name + "\t" + KindOf(m->kind) + "\t";
            switch (m->kind) {
                case bind::MemberKind::StaticMethod:
                case bind::MemberKind::Method:
                case bind::MemberKind::Constructor:
                    for (const auto& o : m->overloads) lines.push_back(head + Call(m->name, *o));
                    break;
                case bind::MemberKind::Constant:
                    lines.push_back(head + m->name);
                    break;
                default:
                    lines.push_back(head + m->name + (m->setter ? " (get/set)" : " (get)"));
            }
        }
    }
    return lines;
}

}  // namespace

// The held list is the script API as designed; a binding that adds, drops or changes the kind of a
// member (or a class's constructibility) fails here until the list is changed with it.
TEST(ApiListing, BindingMatchesTheHeldList) {
    bind::Registry reg;
    shell::RegisterAll(reg);
    const std::vector<std::string> bound = BoundList(reg);

    std::ifstream in(VELL_TESTS_DIR "/script/api_list.txt");
    ASSERT_TRUE(in) << "no held list";
    std::vector<std::string> held;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') held.push_back(line);

    const std::set<std::string> boundSet(bound.begin(), bound.end()), heldSet(held.begin(), held.end());
    std::string missing, extra;
    for (const auto& l : held)
        if (!boundSet.count(l)) missing += "  " + l + "\n";
    for (const auto& l : bound)
        if (!heldSet.count(l)) extra += "  " + l + "\n";
    if (!missing.empty() || !extra.empty()) {
        std::ofstream("api_list.bound.txt") << [&] {
            std::string all;
            for (const auto& l : bound) all += l + "\n";
            return all;
        }();
    }
    EXPECT_EQ(missing, "") << "held but not bound";
    EXPECT_EQ(extra, "") << "bound but not held (the whole binding is in api_list.bound.txt)";
    EXPECT_EQ(bound.size(), boundSet.size()) << "a line is bound twice";
}

// Every class and member has a line of description, and no description names what is not bound.
TEST(ApiListing, EveryClassAndMemberIsDescribed) {
    bind::Registry reg;
    shell::RegisterAll(reg);
    std::string problems, undescribed;
    for (const std::string& p : shell::DescribeAll(reg)) problems += "  " + p + "\n";
    for (const std::string& u : reg.Undescribed()) undescribed += "  " + u + "\n";
    EXPECT_EQ(problems, "") << "rows of src/shell/api/descriptions.tsv that name nothing bound";
    EXPECT_EQ(undescribed, "") << "add a row to src/shell/api/descriptions.tsv for each";
}

TEST(ApiListing, DescriptionRowsThatNameNothingAreReported) {
    bind::Registry reg;
    shell::RegisterAll(reg);
    const auto problems = reg.Describe(
        "Vell.Nope\t\tx\nVell.Tools\tNope\tx\nVell.Tools\tHex2Ten\n@global\tT.a\tinteger\tx\n");
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0], "line 1: no class Vell.Nope");
    EXPECT_EQ(problems[1], "line 2: no member Vell.Tools.Nope");
    EXPECT_EQ(problems[2], "line 3: a row is class, member (or nothing) and a text");
    EXPECT_EQ(problems[3], "the global T.a names an undeclared table T");
}

namespace {

bool IsName(std::string_view s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// Names joined by ".".
bool IsPath(std::string_view s) {
    for (size_t dot; (dot = s.find('.')) != std::string_view::npos; s.remove_prefix(dot + 1))
        if (!IsName(s.substr(0, dot))) return false;
    return IsName(s);
}

bool IsType(std::string_view s) { return !s.empty() && !std::isspace(static_cast<unsigned char>(s[0])); }

// `s` starts with `prefix`; `rest` is what follows.
bool Take(std::string_view s, std::string_view prefix, std::string_view& rest) {
    if (!s.starts_with(prefix)) return false;
    rest = s.substr(prefix.size());
    return true;
}

// "a, b, c", or nothing.
bool IsNameList(std::string_view s) {
    if (s.empty()) return true;
    for (size_t comma; (comma = s.find(", ")) != std::string_view::npos; s.remove_prefix(comma + 2))
        if (!IsName(s.substr(0, comma))) return false;
    return IsName(s);
}

bool AnnotationLine(std::string_view line) {
    std::string_view r;
    if (line.empty() || line == "---@meta") return true;
    if (Take(line, "---@class ", r)) {
        const size_t colon = r.find(':');
        if (colon == std::string_view::npos) return IsPath(r);
        std::string_view base = r.substr(0, colon), parent = r.substr(colon + 1);
        if (base.ends_with(' ')) base.remove_suffix(1);
        if (parent.starts_with(' ')) parent.remove_prefix(1);
        return IsPath(base) && IsPath(parent);
    }
    if (Take(line, "---@field ", r) || Take(line, "---@param ", r)) {
        const size_t blank = r.find(' ');
        if (blank == std::string_view::npos) return false;
        std::string_view name = r.substr(0, blank);
        if (line.starts_with("---@param ") && name.ends_with('?')) name.remove_suffix(1);
        return IsName(name) && IsType(r.substr(blank + 1));
    }
    if (Take(line, "---@return ", r)) return IsType(r);
    if (Take(line, "---@overload fun(", r)) {
        const size_t close = r.rfind(')');
        const size_t returns = r.find("): ");
        return close != std::string_view::npos &&
               (close + 1 == r.size() || (returns != std::string_view::npos && returns + 3 < r.size()));
    }
    if (Take(line, "function ", r)) {
        const size_t open = r.find('(');
        if (open == std::string_view::npos || !r.ends_with(") end")) return false;
        std::string_view callee = r.substr(0, open);
        const size_t sep = callee.find_last_of(".:");
        return sep != std::string_view::npos && IsPath(callee.substr(0, sep)) && IsName(callee.substr(sep + 1)) &&
               IsNameList(r.substr(open + 1, r.size() - 5 - open - 1));
    }
    // "a.b = a.b or {}" and "a.b = {}"
    const size_t eq = line.find(" = ");
    if (eq == std::string_view::npos || !IsPath(line.substr(0, eq))) return false;
    r = line.substr(eq + 3);
    if (r == "{}") return true;
    return r.ends_with(" or {}") && IsPath(r.substr(0, r.size() - 6));
}

}  // namespace

TEST(ApiListing, LanguageServerStubsFollowTheAnnotationSyntax) {
    bind::Registry reg;
    shell::RegisterAll(reg);
    std::string luals = Write(reg).luals;

    // The documented annotation forms, plus the plain Lua declarations they annotate.
    std::istringstream in(luals);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        EXPECT_TRUE(AnnotationLine(line)) << "line " << n << ": " << line;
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
        // Constants, static methods, accessors without a setter and nested classes stay as bound.
        {"return select(2, pcall(function() Vell.AppMgr.Revision = 'x' end)) .. ' ' .. Vell.AppMgr.Revision",
         "Vell.AppMgr.Revision is read-only! revision"},
        {"return select(2, pcall(function() Vell.Tools.Hex2Ten = nil end)) .. ' ' .. Vell.Tools.Hex2Ten('ff')",
         "Vell.Tools.Hex2Ten is read-only! 255"},
        {"return select(2, pcall(function() Vell.AppMgr.Inst = nil end))", "Vell.AppMgr.Inst is read-only!"},
        {"return select(2, pcall(function() Vell.AudioManager.AudioUnit = nil end)) .. ' ' .. "
         "select(2, pcall(Vell.AudioManager.AudioUnit))",
         "Vell.AudioManager.AudioUnit is read-only! Vell.AudioManager.AudioUnit does not have a constructor!"},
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
