#include <gtest/gtest.h>

#include <lua.hpp>

#include "core/AppMgr.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "script/Lua.h"
#include "script/LuaMgr.h"
#include "script/LuaMono.h"
#include "script/SceneFile.h"
#include "support/TempApp.h"

using namespace vell;

namespace {

class LuaMonoTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::SetStderr(false);
        engine::Loop::Get().Reset();
        engine::Loop::Get().UseManualClock(0.02);
        AppMgr::ResetForTests();
        LuaMgr::ResetForTests();
        AppMgr::Inst();
        logId = engine::Log::Subscribe([this](const std::string& t, const std::string&, engine::LogType k) {
            if (k == engine::LogType::Log) lines.push_back(t);
            if (k == engine::LogType::Exception) exceptions.push_back(t);
        });
    }
    void TearDown() override {
        engine::Log::Unsubscribe(logId);
        engine::Loop::Get().Reset();
        LuaMgr::ResetForTests();
        AppMgr::ResetForTests();
    }

    LuaMono* Make(const std::string& name, const std::string& script, bool awake, bool start,
                  engine::GameObject* obj = nullptr) {
        if (!obj) {
            obj = engine::GameObject::Create(name);
            obj->SetActive(false);  // scene data is set before the creation hook runs
        }
        auto* m = obj->AddComponent<LuaMono>();
        m->luaAsset = engine::TextAsset{name, script};
        m->bAwake = awake;
        m->bStart = start;
        return m;
    }
    std::string Global(const std::string& expr) {
        lua_State* L = LuaMgr::Inst().luaEnv();
        lua_pushglobaltable(L);
        LoadChunk(L, "return tostring((" + expr + "))", "probe", -1);
        lua_remove(L, -2);
        PCall(L, 0, 1);
        std::string s = lua_tostring(L, -1);
        lua_pop(L, 1);
        return s;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::Loop::Get().Frame();
    }
    int Count(const std::string& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }

    test::TempApp app;
    std::vector<std::string> lines, exceptions;
    int logId = 0;
};

const char* kCounter = R"(
loads = (loads or 0) + 1
print('loaded')
function OnStart() print('start') end
function OnUpdate() print('update') end
function OnFixedUpdate() print('fixed') end
function OnLatedUpdate() print('late') end
function OnDisable() print('disable') end
)";

}  // namespace

TEST_F(LuaMonoTest, AwakeAndStartLoadOnceAndHooksFollowTheirSwitches) {
    LuaMono* m = Make("Counter", kCounter, true, true);
    m->bUpdateState = true;
    m->bDisable = true;
    m->gameObject()->SetActive(true);
    EXPECT_EQ(Count("loaded"), 1);
    Frames(1);
    EXPECT_EQ(Count("loaded"), 1);
    EXPECT_EQ(Count("start"), 1);
    EXPECT_EQ(Count("update"), 1);
    EXPECT_EQ(Count("fixed"), 0);
    EXPECT_EQ(Count("late"), 0);
    m->bLatedUpdateState = true;
    m->bFixedUpdateState = true;
    Frames(1);
    EXPECT_EQ(Count("fixed"), 1);
    EXPECT_EQ(Count("late"), 1);
    m->gameObject()->SetActive(false);
    EXPECT_EQ(Count("disable"), 1);
    EXPECT_EQ(Global("Counter.loads"), "1");
    EXPECT_EQ(Global("loads"), "nil");  // the script's globals live in its own table
}

TEST_F(LuaMonoTest, LoadLuaBeforeFirstFrameStillRunsOnStart) {
    LuaMono* m = Make("Lazy", kCounter, false, false);
    m->gameObject()->SetActive(true);
    Frames(0);
    EXPECT_EQ(Count("loaded"), 0);
    m->LoadLua("Named", kCounter);
    EXPECT_EQ(Count("loaded"), 1);
    Frames(1);
    EXPECT_EQ(Count("start"), 1);
    EXPECT_EQ(m->TheTableGlobalName(), "Named");
    // A second LoadLua only renames; the first global stays.
    m->LoadLua("Renamed", "print('second')");
    EXPECT_EQ(Count("second"), 0);
    EXPECT_EQ(m->TheTableGlobalName(), "Renamed");
    EXPECT_EQ(Global("Named ~= nil"), "true");
    EXPECT_EQ(Global("Renamed"), "nil");
}

TEST_F(LuaMonoTest, InjectionsAndTables) {
    auto* a = engine::GameObject::Create("A");
    auto* b = engine::GameObject::Create("B");
    auto* gone = engine::GameObject::Create("Gone");
    auto* holder = engine::GameObject::Create("Holder");
    auto* full = holder->AddComponent<TableMono>();
    full->tableName = "bag";
    full->InjArray = {{"item", a}};
    auto* emptyObj = engine::GameObject::Create("Empty");
    auto* empty = emptyObj->AddComponent<TableMono>();
    empty->tableName = "nothing";
    // "this" is the table's first entry: an injection of that name replaces it.
    auto* shadow = engine::GameObject::Create("Shadow")->AddComponent<TableMono>();
    shadow->tableName = "shadowed";
    shadow->InjArray = {{"this", b}};
    engine::GameObject::DestroyImmediate(gone);
    LuaMono* m = Make("Inj", R"(
        print('ab=' .. tostring(self.ab) .. ' abc=' .. self.abc.name .. ' dup=' .. self.dup.name
              .. ' gone=' .. tostring(self.gone))
        print('bag=' .. bag.this.name .. '/' .. bag.item.name .. ' nothing=' .. tostring(nothing))
        print('this=' .. this.TheTableGlobalName .. ' shadowed=' .. shadowed.this.name)
    )", false, true);
    m->injectionArray = {{"ab", a}, {"abc", a}, {"dup", a}, {"dup", b}, {"gone", gone}};
    m->tableArray = {full, empty, shadow, nullptr};
    m->gameObject()->SetActive(true);
    Frames(1);
    ASSERT_TRUE(exceptions.empty()) << exceptions.front();
    EXPECT_EQ(Count("ab=nil abc=A dup=B gone=nil"), 1);
    EXPECT_EQ(Count("bag=Holder/A nothing=nil"), 1);
    EXPECT_EQ(Count("this=Inj shadowed=B"), 1);
}

TEST_F(LuaMonoTest, HooksFallBackToGlobalsAndScriptsTurnUpdatesOff) {
    Global("(function() function OnUpdate() print('global update') end end)()");
    LuaMono* m = Make("NoHooks", "x = 1", false, true);
    m->bUpdateState = true;
    m->gameObject()->SetActive(true);
    Frames(2);
    EXPECT_EQ(Count("global update"), 2);

    LuaMono* s = Make("Stopper", "function OnUpdate() print('tick') this.bUpdateState = false end", false, true);
    s->bUpdateState = true;
    s->gameObject()->SetActive(true);
    Frames(3);
    EXPECT_EQ(Count("tick"), 1);
    EXPECT_FALSE(s->bUpdateState);
}

TEST_F(LuaMonoTest, FailedLoadStaysLoading) {
    LuaMono* m = Make("Broken", "brokenGlobalSeen = Broken ~= nil error('boom at load')", false, true);
    m->gameObject()->SetActive(true);
    Frames(1);
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_NE(exceptions[0].find("Broken.lua:1: boom at load"), std::string::npos) << exceptions[0];
    EXPECT_FALSE(m->Loaded());
    EXPECT_EQ(Global("Broken ~= nil"), "true");
    EXPECT_FALSE(m->LuaStart());
    m->LoadLua("Again", "print('must not run')");
    EXPECT_EQ(Count("must not run"), 0);
}

// A hook's error is logged as the script tells it: its message, the hook in the script's words,
// then the file and line of each script frame; no C++ type, no C function.
TEST_F(LuaMonoTest, HookErrorsAreLoggedInTheScriptsWords) {
    std::vector<std::pair<std::string, std::string>> logged;
    const int id = engine::Log::Subscribe([&](const std::string& t, const std::string& stack, engine::LogType k) {
        if (k == engine::LogType::Exception) logged.emplace_back(t, stack);
    });
    const struct {
        const char* hook;
        const char* where;
    } cases[] = {{"OnStart", "in OnStart of Hooks"},
                 {"OnUpdate", "in OnUpdate of Hooks"},
                 {"OnFixedUpdate", "in OnFixedUpdate of Hooks"},
                 {"OnLatedUpdate", "in OnLatedUpdate of Hooks"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hook);
        logged.clear();
        LuaMono* m = Make("Hooks",
                          std::string("local function inner()\n"
                                      "    error('boom')\n"
                                      "end\n"
                                      "function ") + c.hook + "()\n"
                              "    inner()\n"
                              "end\n",
                          false, true);
        m->bUpdateState = m->bFixedUpdateState = m->bLatedUpdateState = true;
        m->gameObject()->SetActive(true);
        Frames(1);
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged[0].first, "Hooks.lua:2: boom");
        const std::string& stack = logged[0].second;
        EXPECT_TRUE(stack.starts_with(std::string(c.where) + "\nstack traceback:\n\tHooks.lua:2: in ")) << stack;
        EXPECT_NE(stack.find("\n\tHooks.lua:5: in "), std::string::npos) << stack;
        EXPECT_EQ(stack.find("[C]"), std::string::npos) << stack;
        engine::GameObject::DestroyImmediate(m->gameObject());
    }
    logged.clear();
    Make("Loader", "local x = nil\nx.y = 1", false, true)->gameObject()->SetActive(true);
    Frames(1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, "Loader.lua:2: attempt to index a nil value (local 'x')");
    EXPECT_TRUE(
        logged[0].second.starts_with("in the script Loader.lua of Loader\nstack traceback:\n\tLoader.lua:2: in "))
        << logged[0].second;
    engine::Log::Unsubscribe(id);
}

// Components running one script share its compiled form: each still runs it in its own table,
// reports errors at the same lines, and a changed text under the same name runs as written.
TEST_F(LuaMonoTest, ComponentsOfOneScriptRunItEachInTheirOwnTable) {
    std::vector<std::pair<std::string, std::string>> logged;
    const int id = engine::Log::Subscribe([&](const std::string& t, const std::string& stack, engine::LogType k) {
        if (k == engine::LogType::Exception) logged.emplace_back(t, stack);
    });
    const std::string script =
        "count = (count or 0) + 1\n"
        "print('count ' .. count)\n"
        "function OnUpdate()\n"
        "    error('tick')\n"
        "end\n";
    std::vector<LuaMono*> monos;
    for (const char* name : {"a", "b", "c"}) {
        monos.push_back(Make("Shared", script, false, true, engine::GameObject::Create(name)));
        monos.back()->bUpdateState = true;
    }
    for (LuaMono* m : monos) m->gameObject()->SetActive(true);
    Frames(1);
    EXPECT_EQ(Count("count 1"), 3);
    ASSERT_EQ(logged.size(), 3u);
    for (const auto& [text, stack] : logged) {
        EXPECT_EQ(text, "Shared.lua:4: tick");
        EXPECT_TRUE(stack.starts_with("in OnUpdate of ")) << stack;
        EXPECT_NE(stack.find("\nstack traceback:\n\tShared.lua:4: in "), std::string::npos) << stack;
    }
    for (LuaMono* m : monos) engine::GameObject::DestroyImmediate(m->gameObject());
    Make("Shared", "print('changed')", false, true)->gameObject()->SetActive(true);
    Frames(1);
    EXPECT_EQ(Count("changed"), 1);
    engine::Log::Unsubscribe(id);
}

TEST_F(LuaMonoTest, DeleteWaitsHalfASecondThenDisposes) {
    LuaMono* m = Make("Doomed", "function OnUpdate() end", false, true);
    m->gameObject()->SetActive(true);
    Frames(1);
    engine::Ref<LuaMono> ref(m);
    m->Delete();
    Frames(24);  // 0.48 s
    EXPECT_TRUE(ref);
    Frames(2);
    EXPECT_FALSE(ref);
    EXPECT_EQ(Count("销毁了这个 LuaMono"), 1);
}

TEST_F(LuaMonoTest, ForwardersWithoutUnit) {
    LuaMono* m = Make("Idle", "", false, false);
    m->gameObject()->SetActive(true);
    EXPECT_EQ(m->ExcLuaFunc("f", "{}"), "");
    EXPECT_FALSE(m->ExcLuaAction("f"));
    EXPECT_FALSE(m->SetLuaVariable("x", 1));
    EXPECT_FALSE(m->SetLuaAction("a", [](const std::string&) {}));
    std::string s = "x";
    m->GetLuaVariable("x", s);
    EXPECT_EQ(s, "");
    m->LoadLua("Idle", "function Twice(s) return s .. s end");
    EXPECT_EQ(m->ExcLuaFunc("Twice", "ab"), "abab");
    EXPECT_TRUE(m->SetLuaVariable("n", 5));
    int n = 0;
    m->GetLuaVariable("n", n);
    EXPECT_EQ(n, 5);
}

TEST_F(LuaMonoTest, UsingADestroyedComponentFromAScriptIsAClearError) {
    LuaMono* m = Make("Ghost", "function Later() return this.TheTableGlobalName end", false, true);
    m->gameObject()->SetActive(true);
    Frames(1);
    Global("(function() keep = Ghost end)()");
    engine::GameObject::DestroyImmediate(m->gameObject());
    Frames(1);
    try {
        Global("keep.Later()");
        FAIL();
    } catch (const LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("destroyed"), std::string::npos) << e.what();
    }
}

TEST_F(LuaMonoTest, SceneFileBuildsWiredObjects) {
    test::TempApp::Write(app.resources() / "Hero.lua", "print('hero sees ' .. self.sword.name .. ' and ' .. bag.this.name)");
    auto r = BuildSceneFromText(R"({"objects": [
        {"name": "Sword"},
        {"name": "Bag", "TableMono": {"tableName": "bag", "injections": {"potion": "Sword"}}},
        {"name": "Hero", "LuaMono": {"script": "Hero", "bAwake": true,
                                      "injections": {"sword": "Sword"}, "tables": ["Bag"]}}]})");
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.objects, 3);
    EXPECT_EQ(Count("hero sees Sword and Bag"), 1);
    for (const char* bad : {"[]", "{\"objects\": [{}]}", "{\"objects\": [{\"name\": \"a\"}, {\"name\": \"a\"}]}",
                            "{\"objects\": [{\"name\": \"x\", \"LuaMono\": {\"script\": \"Missing\"}}]}", "not json"})
        EXPECT_FALSE(BuildSceneFromText(bad)) << bad;
}

// One lookup of a script serves every component naming it; a missing one still fails the scene.
TEST_F(LuaMonoTest, SceneFileComponentsShareTheirScript) {
    test::TempApp::Write(app.resources() / "Pulse.lua", "print('pulse')");
    auto r = BuildSceneFromText(R"({"objects": [
        {"name": "p1", "LuaMono": {"script": "Pulse", "bAwake": true}},
        {"name": "p2", "LuaMono": {"script": "Pulse", "bAwake": true}},
        {"name": "p3", "LuaMono": {"script": "Pulse", "bAwake": true}}]})");
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(Count("pulse"), 3);
    r = BuildSceneFromText(R"({"objects": [
        {"name": "q1", "LuaMono": {"script": "Pulse"}},
        {"name": "q2", "LuaMono": {"script": "Gone"}},
        {"name": "q3", "LuaMono": {"script": "Gone"}}]})");
    EXPECT_EQ(r.error, "\"q2\": no text resource \"Gone\"");
}
