#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "crypto/Bindings.h"
#include "crypto/Interpreter.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "script/Binding.h"
#include "script/Lua.h"
#include "shell/Shell.h"
#include "support/LuaText.h"

namespace {

using vell::LuaError;
namespace bind = vell::bind;

// ---- Test-only classes, covering the kinds the byte cipher does not use. ----

struct Probe {
    static inline int destroyed = 0;
    ~Probe() { ++destroyed; }
};

// An argument kind of the test's own, held by the thunk while the call runs; counts live copies.
struct Tracked {
    static inline int live = 0;
    explicit Tracked(int64_t v) : value(v) { ++live; }
    Tracked(const Tracked& o) : value(o.value) { ++live; }
    ~Tracked() { --live; }
    int64_t value;
};

}  // namespace

template <>
struct vell::bind::Stack<Tracked> {
    static constexpr bool kHostValue = false;
    using Holder = Tracked;
    static bool Fits(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static Tracked Get(lua_State* L, int i) { return Tracked(lua_tointeger(L, i)); }
    static std::string Name(const Registry&, Style) { return "integer"; }
};

namespace {

struct Counter {
    Counter() = default;
    explicit Counter(int64_t v) : value(v) {}
    Counter(std::string l, int64_t v) : label(std::move(l)), value(v) {}

    int64_t Add(int64_t d) {
        value += d;
        if (onChange) onChange(value);
        return value;
    }

    std::string label;
    int64_t value = 0;
    const int id = 7;
    std::function<void(int64_t)> onChange;
    static inline int created = 0;
};

struct Shape {
    virtual ~Shape() = default;
    virtual std::string Kind() const { return "shape"; }
};

struct Square : Shape {
    std::string Kind() const override { return "square"; }
    int side = 2;
};

struct Service {
    static Service& Inst() {
        static Service s;
        return s;
    }
    bool Find(const std::string& file, std::string& path) const {
        if (file != "here") return false;
        path = "/data/" + file;
        return true;
    }
};

class TestMono : public engine::Behaviour {
public:
    int Ping() const { return 42; }
    bool bUpdateState = false;
    std::map<std::string, std::string> details;
};

struct PickTag {};

std::function<int64_t(int64_t)> g_later;
std::shared_ptr<Counter> g_shared = std::make_shared<Counter>(5);

void BindTestClasses(bind::Registry& reg) {
    auto counter = reg.Class<Counter>("Test.Counter");
    counter.Constructor<>();
    counter.Constructor<int64_t>({"value"});
    counter.Constructor<std::string, int64_t>({"label", "value"});
    counter.Method("Add", {"d"}, &Counter::Add);
    counter.Property(
        "label", [](const Counter& c) { return c.label; },
        [](Counter& c, std::string v) { c.label = std::move(v); });
    counter.Field("value", &Counter::value);
    counter.Field("id", &Counter::id);
    counter.Field("onChange", &Counter::onChange);
    counter.StaticField("created", &Counter::created);

    auto pick = reg.Class<PickTag>("Test.Pick");
    pick.StaticMethod("Pick", [](int64_t) { return std::string("integer"); });
    pick.StaticMethod("Pick", [](double) { return std::string("number"); });
    pick.StaticMethod("Pick", [](std::string) { return std::string("string"); });
    pick.StaticMethod("Pick", [](bool) { return std::string("boolean"); });
    pick.StaticMethod("Pick", [](const Counter&) { return std::string("Counter"); });
    pick.StaticMethod("Pick", [](int64_t, int64_t) { return std::string("integer,integer"); });
    pick.StaticMethod("Narrow", [](uint8_t v) { return static_cast<int>(v); });
    pick.StaticMethod("Wide", [](uint32_t v) { return v; });
    pick.StaticMethod("Echo64", [](int64_t v) { return v; });
    pick.StaticMethod("Opt", [](std::optional<int64_t> v) { return v.value_or(-1); });
    pick.StaticMethod("Maybe",
                      [](bool some) { return some ? std::optional<std::string>("x") : std::nullopt; });
    pick.StaticMethod("Same", [] { return g_shared; });
    pick.StaticMethod("Later", {"fn"}, [](std::function<int64_t(int64_t)> fn) { g_later = std::move(fn); });
    pick.StaticMethod("Adder", [] {
        return std::function<int64_t(int64_t, int64_t)>([](int64_t a, int64_t b) { return a + b; });
    });
    pick.StaticMethod("Fail", {"message"}, [](std::string message) {
        Probe p;
        throw std::runtime_error(message);
    });
    pick.StaticMethod("Track", {"t", "mono"},
                      [](Tracked t, const TestMono& m) { return t.value + m.Ping(); });
    pick.StaticMethod("TrackFail", {"t"}, [](const Tracked& t) -> int64_t {
        Probe p;
        throw std::runtime_error("failed with " + std::to_string(t.value));
    });
    pick.StaticProperty("Version", [] { return 3; });
    pick.Constant("Answer", 42);
    pick.Constant("Name", "pick");

    auto shape = reg.Class<Shape>("Test.Shape");
    shape.Method("Kind", &Shape::Kind);
    shape.StaticMethod("Describe", {"shape"}, [](const Shape& s) { return "a " + s.Kind(); });
    shape.StaticMethod("Make", [] { return std::shared_ptr<Shape>(std::make_shared<Square>()); });
    auto square = reg.Class<Square, Shape>("Test.Square");
    square.Constructor<>();
    square.Field("side", &Square::side);

    auto service = reg.Class<Service>("Test.Service");
    service.StaticProperty("Inst", [] { return &Service::Inst(); });
    service.Method("Find", {"file"}, [](const Service& s, std::string file) {
        std::string path;
        bool found = s.Find(file, path);
        return std::tuple{found, path};
    });

    auto mono = reg.Class<TestMono>("Test.Mono");
    mono.Method("Ping", &TestMono::Ping);
    mono.Field("bUpdateState", &TestMono::bUpdateState);
    mono.Field("details", &TestMono::details);
}

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        vell::shell::RegisterAll(reg);
        BindTestClasses(reg);
        L = luaL_newstate();
        luaL_openlibs(L);
        reg.Install(L);
    }
    void TearDown() override {
        if (L != nullptr) lua_close(L);
        g_later = nullptr;
        engine::Scene::Clear();
    }

    // Runs `code` as the chunk "test.lua" and leaves `nresults` results on the stack.
    void Run(const std::string& code, int nresults = 0) {
        vell::LoadChunk(L, code, "test.lua");
        vell::PCall(L, 0, nresults);
    }
    std::string RunString(const std::string& code) { return vell::test::RunToText(L, code); }
    // The error value a script sees when `code` fails; "<no error>" when it does not.
    std::string ScriptError(const std::string& code) {
        return RunString("local ok, e = pcall(function() " + code +
                         " end) if ok then return '<no error>' end return e");
    }
    std::string Global(const char* name) {
        lua_getglobal(L, name);
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        std::string out = s ? std::string(s, n) : "";
        lua_pop(L, 1);
        return out;
    }

    bind::Registry reg;  // outlives the state
    lua_State* L = nullptr;
};

TEST_F(BindingTest, OverloadIsPickedByCountAndKinds) {
    const std::pair<const char*, const char*> cases[] = {
        {"Test.Pick.Pick(3)", "integer"},
        {"Test.Pick.Pick(3.0)", "integer"},  // integer-valued
        {"Test.Pick.Pick(3.5)", "number"},
        {"Test.Pick.Pick('3')", "string"},
        {"Test.Pick.Pick(false)", "boolean"},
        {"Test.Pick.Pick(Test.Counter())", "Counter"},
        {"Test.Pick.Pick(1, 2)", "integer,integer"},
    };
    for (const auto& [expr, want] : cases) EXPECT_EQ(RunString(std::string("return ") + expr), want) << expr;

    EXPECT_EQ(RunString("return Test.Counter().value .. ' ' .. Test.Counter(4).value .. ' ' .. "
                        "Test.Counter('n', 9).label .. Test.Counter('n', 9).value"),
              "0 4 n9");
    EXPECT_EQ(RunString("return Test.Pick.Opt() .. ' ' .. Test.Pick.Opt(nil) .. ' ' .. Test.Pick.Opt(5)"),
              "-1 -1 5");
    EXPECT_EQ(RunString("return tostring(Test.Pick.Maybe(false)) .. Test.Pick.Maybe(true)"), "nilx");
    EXPECT_EQ(
        RunString(
            "return math.type(Test.Pick.Echo64(9007199254740993)) .. Test.Pick.Echo64(9007199254740993)"),
        "integer9007199254740993");
    EXPECT_EQ(RunString("return Test.Pick.Wide(4294967295) .. ' ' .. Test.Pick.Narrow(255)"),
              "4294967295 255");
}

TEST_F(BindingTest, WrongCallsGiveTheDocumentedErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"Ferrox.Interpreter()", "Ferrox.Interpreter does not have a constructor!"},
        {"Ferrox.Interpreter.InterKey()", "Ferrox.Interpreter.InterKey does not have a constructor!"},
        {"Test.Pick()", "Test.Pick does not have a constructor!"},
        {"Ferrox.Interpreter.GenerateKey()", "invalid arguments to Ferrox.Interpreter.GenerateKey!"},
        {"Ferrox.Interpreter.GenerateKey(nil)", "invalid arguments to Ferrox.Interpreter.GenerateKey!"},
        {"Ferrox.Interpreter.GenerateKey(12)", "invalid arguments to Ferrox.Interpreter.GenerateKey!"},
        {"Ferrox.Interpreter.GenerateKey('a', 'b', 'c')",
         "invalid arguments to Ferrox.Interpreter.GenerateKey!"},
        {"Ferrox.Interpreter.GenerateKey('a', 'b', true, 1)",
         "invalid arguments to Ferrox.Interpreter.GenerateKey!"},
        {"Ferrox.Interpreter.Encrypt(nil, 'k')", "invalid arguments to Ferrox.Interpreter.Encrypt!"},
        {"Ferrox.Interpreter.Encrypt('data', {})", "invalid arguments to Ferrox.Interpreter.Encrypt!"},
        {"Ferrox.Interpreter.Encrypt('data', Test.Counter())",
         "invalid arguments to Ferrox.Interpreter.Encrypt!"},
        {"Ferrox.Interpreter.Decrypt('data', 'k', 'l')", "invalid arguments to Ferrox.Interpreter.Decrypt!"},
        {"Test.Counter('a', 'b')", "invalid arguments to Test.Counter constructor!"},
        {"Test.Counter(1.5)", "invalid arguments to Test.Counter constructor!"},
        {"Test.Counter(1, 2, 3)", "invalid arguments to Test.Counter constructor!"},
        {"Test.Counter():Add('x')", "invalid arguments to Test.Counter.Add!"},
        {"Test.Counter():Add()", "invalid arguments to Test.Counter.Add!"},
        {"Test.Counter().Add(1)", "invalid arguments to Test.Counter.Add!"},
        {"Test.Counter().Add(Test.Square(), 1)", "invalid arguments to Test.Counter.Add!"},
        {"Test.Pick.Narrow(256)", "invalid arguments to Test.Pick.Narrow!"},
        {"Test.Pick.Narrow(-1)", "invalid arguments to Test.Pick.Narrow!"},
        {"Test.Pick.Wide(4294967296)", "invalid arguments to Test.Pick.Wide!"},
        {"Test.Pick.Later(1)", "invalid arguments to Test.Pick.Later!"},
        {"Test.Pick.Adder()(1)", "invalid arguments to host function!"},
        {"local c = Test.Counter() c.value = 'x'", "invalid value for Test.Counter.value!"},
        {"local c = Test.Counter() c.id = 1", "Test.Counter.id is read-only!"},
        {"local c = Test.Counter() c.Add = 1", "Test.Counter.Add is read-only!"},
        {"local c = Test.Counter() c.nope = 1", "Test.Counter has no member 'nope'!"},
        {"Test.Counter.nope = 1", "Test.Counter has no member 'nope'!"},
        {"Test.Pick.Version = 2", "Test.Pick.Version is read-only!"},
        {"Test.Pick.Answer = 1", "Test.Pick.Answer is read-only!"},
        {"Test.Pick.Pick = nil", "Test.Pick.Pick is read-only!"},
        {"Test.Square.Make = print", "Test.Square.Make is read-only!"},  // inherited
        {"Test.Counter.created = 'x'", "invalid value for Test.Counter.created!"},
    };
    for (const auto& [code, want] : cases) EXPECT_EQ(ScriptError(code), want) << code;
    EXPECT_EQ(RunString("return Test.Pick.Pick(1) .. Test.Pick.Answer .. Test.Pick.Version .. Test.Square.Make():Kind()"),
              "integer423square");
    // Nothing is left behind by the failed calls.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(BindingTest, OutParametersComeBackAsExtraResults) {
    EXPECT_EQ(RunString("local s = Test.Service.Inst local a, b = s:Find('here') "
                        "return tostring(a) .. ' ' .. b .. ' ' .. select('#', s:Find('x'))"),
              "true /data/here 2");
    EXPECT_EQ(RunString("local a, b = Test.Service.Inst:Find('x') return tostring(a) .. '[' .. b .. ']'"),
              "false[]");
}

TEST_F(BindingTest, ByteArraysRoundTripThroughTheCipher) {
    std::vector<uint8_t> data(70);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37);  // zeros and high bytes
    lua_pushlstring(L, reinterpret_cast<const char*>(data.data()), data.size());
    lua_setglobal(L, "data");
    Run(R"(
        local I = Ferrox.Interpreter
        local k1, k2, k3 = I.GenerateKey("word"), I.GenerateKey("word", "lock"), I.GenerateKey("word", "lock", true)
        e1, e2, e3 = I.Encrypt(data, k1), I.Encrypt(data, k2), I.Encrypt(data, k3)
        e4, e5 = I.Encrypt(data, "word"), I.Encrypt(data, "word", "lock", true)
        d1, d3 = I.Decrypt(e1, k1), I.Decrypt(e3, "word", "lock", true)
        d4 = I.Decrypt(e4, "word")
        nokey = tostring(I.GenerateKey(""))
    )");
    auto expect = [&](auto... key) {
        auto copy = data;
        Ferrox::Interpreter::Encrypt(copy, key...);
        return std::string(copy.begin(), copy.end());
    };
    using Ferrox::Interpreter;
    const std::string plain(data.begin(), data.end());
    EXPECT_EQ(Global("e1"), expect(*Interpreter::GenerateKey("word")));
    EXPECT_EQ(Global("e2"), expect(*Interpreter::GenerateKey("word", "lock")));
    EXPECT_EQ(Global("e3"), expect(*Interpreter::GenerateKey("word", "lock", true)));
    EXPECT_NE(Global("e2"), Global("e3"));
    EXPECT_EQ(Global("e4"), expect(std::string_view("word")));
    EXPECT_EQ(Global("e5"), expect(std::string_view("word"), std::string_view("lock"), true));
    EXPECT_NE(Global("e1"), plain);
    EXPECT_EQ(Global("d1"), plain);
    EXPECT_EQ(Global("d3"), plain);
    EXPECT_EQ(Global("d4"), plain);
    EXPECT_EQ(Global("data"), plain);  // the script's own string is untouched
    EXPECT_EQ(Global("nokey"), "nil");

    // No key and an empty word fail with the cipher's own errors.
    EXPECT_EQ(ScriptError("Ferrox.Interpreter.Encrypt(data, Ferrox.Interpreter.GenerateKey(''))"),
              "byte cipher: no key given");
    EXPECT_NE(ScriptError("Ferrox.Interpreter.Decrypt(data, '')"), "<no error>");
    EXPECT_EQ(RunString("return Ferrox.Interpreter.Encrypt('', 'word')"), "");
}

TEST_F(BindingTest, ScriptFunctionsBecomeHostCallbacks) {
    Run("fn = function(x) return x * 2 end Test.Pick.Later(fn)");
    ASSERT_TRUE(g_later);
    EXPECT_EQ(g_later(21), 42);
    EXPECT_EQ(lua_gettop(L), 0);

    // A field holding a callback, called by host code; reading it back gives the same function.
    auto counter = std::make_shared<Counter>(1);
    bind::Push(L, counter);
    lua_setglobal(L, "c");
    Run("seen = 0 c.onChange = function(v) seen = v end same = c.onChange == c.onChange");
    counter->Add(4);
    EXPECT_EQ(Global("seen"), "5");
    EXPECT_EQ(RunString("local f = function() end c.onChange = f return tostring(c.onChange == f)"), "true");
    Run("c.onChange = nil");
    EXPECT_FALSE(counter->onChange);

    // An error inside the callback comes back to the host as LuaError; the state stays usable.
    Run("Test.Pick.Later(function(x) error('boom ' .. x) end)");
    try {
        g_later(7);
        ADD_FAILURE() << "no error";
    } catch (const LuaError& e) {
        EXPECT_STREQ(e.what(), "test.lua:1: boom 7");
        EXPECT_NE(e.traceback().find("stack traceback:"), std::string::npos);
    }
    EXPECT_EQ(lua_gettop(L), 0);
    Run("Test.Pick.Later(function() return 'not a number' end)");
    EXPECT_THROW(g_later(1), LuaError);
    Run("Test.Pick.Later(function() end)");
    EXPECT_EQ(g_later(1), 0);  // nothing returned: the result type's default
    Run("Test.Pick.Later(nil)");
    EXPECT_FALSE(g_later);

    // A callback that outlives its state reports it instead of touching freed memory.
    Run("Test.Pick.Later(function(x) return x end)");
    auto kept = g_later;
    lua_close(L);
    L = nullptr;
    EXPECT_THROW(kept(1), LuaError);
}

TEST_F(BindingTest, HostFunctionsCrossAsLuaFunctions) {
    EXPECT_EQ(RunString("return Test.Pick.Adder()(2, 3)"), "5");
    std::function<std::string(std::string)> upper = [](std::string s) {
        for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    };
    bind::PushFunction(L, upper, "upper");
    lua_setglobal(L, "upper");
    EXPECT_EQ(RunString("return upper('abc')"), "ABC");
    EXPECT_EQ(ScriptError("upper(1)"), "invalid arguments to upper!");
}

TEST_F(BindingTest, HostExceptionsReachTheScriptAfterDestructorsRan) {
    Probe::destroyed = 0;
    const std::string message(200, 'x');  // long enough to live on the heap: a skipped destructor leaks
    EXPECT_EQ(ScriptError("Test.Pick.Fail('" + message + "')"), message);
    EXPECT_EQ(Probe::destroyed, 1);
    EXPECT_EQ(
        RunString("local ok, e = pcall(Test.Pick.Fail, 'host failure') return tostring(ok) .. ' ' .. e"),
        "false host failure");
    EXPECT_EQ(Probe::destroyed, 2);
    // Outside any pcall the error reaches the host as LuaError with the same bare message.
    try {
        Run("Test.Pick.Fail('top level')");
        ADD_FAILURE() << "no error";
    } catch (const LuaError& e) {
        EXPECT_STREQ(e.what(), "top level");
    }
    EXPECT_EQ(Probe::destroyed, 3);

    // Arguments the thunk converted are released too, whether the host function throws or a later
    // argument fails to convert.
    Tracked::live = 0;
    EXPECT_EQ(ScriptError("Test.Pick.TrackFail(5)"), "failed with 5");
    EXPECT_EQ(Probe::destroyed, 4);
    EXPECT_EQ(Tracked::live, 0);
    engine::GameObject* go = engine::GameObject::Create("gone");
    bind::Push(L, go->AddComponent<TestMono>());
    lua_setglobal(L, "mono");
    EXPECT_EQ(RunString("return Test.Pick.Track(1, mono)"), "43");
    engine::GameObject::DestroyImmediate(go);
    EXPECT_EQ(ScriptError("Test.Pick.Track(1, mono)"), "attempt to use a destroyed Test.Mono");
    EXPECT_EQ(Tracked::live, 0);
}

TEST_F(BindingTest, DestroyedEngineObjectsRaiseClearErrors) {
    engine::GameObject* go = engine::GameObject::Create("holder");
    TestMono* mono = go->AddComponent<TestMono>();
    bind::Push(L, mono);
    lua_setglobal(L, "mono");
    EXPECT_EQ(RunString("mono.bUpdateState = true return mono:Ping() .. tostring(mono.bUpdateState)"),
              "42true");
    EXPECT_TRUE(mono->bUpdateState);

    engine::GameObject::DestroyImmediate(go);
    const char* destroyed = "attempt to use a destroyed Test.Mono";
    EXPECT_EQ(ScriptError("mono:Ping()"), destroyed);
    EXPECT_EQ(ScriptError("return mono.bUpdateState"), destroyed);
    EXPECT_EQ(ScriptError("mono.bUpdateState = false"), destroyed);

    engine::Scene::FreeDestroyed();  // the memory itself is gone now
    EXPECT_EQ(ScriptError("mono:Ping()"), destroyed);
    lua_gc(L, LUA_GCCOLLECT);
}

// A map field is one live value: written in place by the script, read by the host as written.
TEST_F(BindingTest, MapFieldsAreOneLiveValue) {
    engine::GameObject* go = engine::GameObject::Create("holder");
    TestMono* mono = go->AddComponent<TestMono>();
    mono->details = {{"keep", "1"}, {"drop", "2"}};
    bind::Push(L, mono);
    lua_setglobal(L, "mono");

    Run("mono.details.k = 'v'  mono.details.drop = nil  local d = mono.details  d['\\0x'] = ''");
    const std::string nul("\0x", 2);  // lengths, not C strings
    EXPECT_EQ(mono->details, (std::map<std::string, std::string>{{"keep", "1"}, {"k", "v"}, {nul, ""}}));
    mono->details["host"] = "h";
    EXPECT_EQ(RunString("return mono.details.host .. tostring(mono.details.absent) .. tostring(mono.details[1])"),
              "hnilnil");
    EXPECT_EQ(RunString("return tostring(mono.details == mono.details and rawequal(mono.details, mono.details))"),
              "true");
    // pairs walks the members in key order, also while it removes them.
    EXPECT_EQ(RunString("local s = '' for k, v in pairs(mono.details) do s = s .. k .. '=' .. v .. ';' "
                        "mono.details[k] = nil end return s"),
              nul + "=;host=h;k=v;keep=1;");
    EXPECT_TRUE(mono->details.empty());

    // Assigning a table (or a live map) replaces the members with a copy of its own.
    Run("mono.details = {a = 'x', b = 'y'}  local d = mono.details  mono.details = d  d.c = 'z'");
    EXPECT_EQ(mono->details, (std::map<std::string, std::string>{{"a", "x"}, {"b", "y"}, {"c", "z"}}));
    for (const char* bad : {"mono.details.n = 5", "mono.details[1] = 'x'", "mono.details.t = {}"})
        EXPECT_EQ(ScriptError(bad), "a map of texts takes string keys and string values (nil removes one)") << bad;
    EXPECT_EQ(ScriptError("mono.details = {n = 5}"), "invalid value for Test.Mono.details!");
    EXPECT_EQ(mono->details.size(), 3u);

    Run("kept = mono.details");
    engine::GameObject::DestroyImmediate(go);
    engine::Scene::FreeDestroyed();
    for (const char* use : {"return kept.a", "kept.a = 'x'", "for k in pairs(kept) do end"})
        EXPECT_EQ(ScriptError(use), "attempt to use a map of texts whose owner is destroyed") << use;
    lua_gc(L, LUA_GCCOLLECT);
}

TEST_F(BindingTest, ObjectsKeepIdentityClassAndMembers) {
    // The same object pushed twice is the same userdata.
    EXPECT_EQ(RunString("local a, b = Test.Service.Inst, Test.Service.Inst local t = {[a] = 1} "
                        "return tostring(rawequal(a, b)) .. tostring(t[b])"),
              "true1");
    EXPECT_EQ(RunString("return tostring(rawequal(Test.Pick.Same(), Test.Pick.Same()))"), "true");
    EXPECT_EQ(RunString("return tostring(Test.Counter() == Test.Counter())"), "false");

    // Derived objects use base members and go where the base is expected; a base pointer to a
    // derived object is seen as the derived class.
    EXPECT_EQ(
        RunString("local s = Test.Square() s.side = 5 return s:Kind() .. s.side .. Test.Shape.Describe(s)"),
        "square5a square");
    EXPECT_EQ(RunString("local s = Test.Shape.Make() return s.side .. tostring(s):match('^Test%.Square')"),
              "2Test.Square");
    EXPECT_EQ(RunString("return Test.Square.Describe(Test.Square())"), "a square");

    // Properties, fields, static fields, static properties, constants, nested classes.
    Counter::created = 3;
    EXPECT_EQ(
        RunString(
            "local c = Test.Counter('a', 1) c.label = 'b' c.value = c.value + 1 Test.Counter.created = 9 "
            "return c.label .. c.value .. c.id .. Test.Counter.created .. tostring(c.nothing)"),
        "b279nil");
    EXPECT_EQ(Counter::created, 9);
    EXPECT_EQ(RunString("return Test.Pick.Version .. Test.Pick.Answer .. Test.Pick.Name .. "
                        "type(Ferrox.Interpreter.InterKey) .. math.type(Test.Pick.Answer)"),
              "342picktableinteger");
    // Scripts cannot reach the metatables (and with them the finalizers).
    EXPECT_EQ(
        RunString("return tostring(getmetatable(Test.Counter())) .. tostring(getmetatable(Test.Counter))"),
        "falsefalse");
}

TEST_F(BindingTest, SharedObjectsLiveWhileScriptsHoldThem) {
    auto weak = std::weak_ptr<Counter>();
    {
        auto c = std::make_shared<Counter>(11);
        weak = c;
        bind::Push(L, c);
        lua_setglobal(L, "held");
    }
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(RunString("return held.value"), "11");
    Run("held = nil collectgarbage()");
    EXPECT_TRUE(weak.expired());
    // Taken back as a shared_ptr, the object is the same one, with shared ownership.
    auto c = std::make_shared<Counter>(12);
    bind::Push(L, c);
    auto back = bind::Get<std::shared_ptr<Counter>>(L, -1);
    EXPECT_EQ(back, c);
    EXPECT_EQ(c.use_count(), 3);  // c, back and the script's userdata
    EXPECT_EQ(&bind::Get<Counter&>(L, -1), c.get());
    EXPECT_TRUE(bind::Fits<const Counter&>(L, -1));
    EXPECT_FALSE(bind::Fits<std::string>(L, -1));
    EXPECT_THROW(bind::Get<int>(L, -1), bind::BindError);
    lua_pop(L, 1);
}

TEST(LuaBoundary, LoadChunkSetsEnvAndNamesTheChunk) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_newtable(L);
    const int env = lua_gettop(L);
    vell::LoadChunk(L, "x = 5", "unit.lua", env);
    vell::PCall(L, 0, 0);
    lua_getfield(L, env, "x");
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    lua_getglobal(L, "x");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);

    try {
        vell::LoadChunk(L, "local = 1", "bad.lua");
        ADD_FAILURE() << "no error";
    } catch (const LuaError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("bad.lua:1:", 0), 0u) << e.what();
    }
    EXPECT_EQ(lua_gettop(L), 0);

    // Compiled chunks are refused.
    vell::LoadChunk(L, "return string.dump(function() return 1 end)", "dump.lua");
    vell::PCall(L, 0, 1);
    size_t n = 0;
    const char* dumped = lua_tolstring(L, -1, &n);
    const std::string binary(dumped, n);
    lua_pop(L, 1);
    EXPECT_THROW(vell::LoadChunk(L, binary, "bin.lua"), LuaError);

    // Runtime errors: message, traceback and a balanced stack.
    lua_pushinteger(L, 99);
    try {
        vell::LoadChunk(L, "local t = nil\nreturn t.x", "run.lua");
        vell::PCall(L, 0, 1);
        ADD_FAILURE() << "no error";
    } catch (const LuaError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("run.lua:2:", 0), 0u) << e.what();
        EXPECT_NE(e.traceback().find("run.lua:2"), std::string::npos) << e.traceback();
    }
    EXPECT_EQ(lua_gettop(L), 1);
    // A non-string error value still gives a message.
    try {
        vell::LoadChunk(L, "error({})", "tbl.lua");
        vell::PCall(L, 0, 0);
        ADD_FAILURE() << "no error";
    } catch (const LuaError& e) {
        EXPECT_STREQ(e.what(), "(error object is a table value)");
    }
    lua_close(L);
}

TEST(LuaBoundary, ReferencesSurviveTheirState) {
    lua_State* L = luaL_newstate();
    lua_pushliteral(L, "kept");
    auto ref = std::make_unique<vell::LuaRef>(L, -1);
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT);
    ref->Push(L);
    EXPECT_STREQ(lua_tostring(L, -1), "kept");
    lua_pop(L, 1);
    vell::LuaRef moved = std::move(*ref);
    EXPECT_FALSE(ref->valid());
    EXPECT_TRUE(moved.valid());
    lua_close(L);
    EXPECT_FALSE(moved.valid());
    EXPECT_EQ(moved.state(), nullptr);
}

TEST(BindingOutput, ReferenceListsEveryMember) {
    bind::Registry reg;
    bind::BindInterpreter(reg);
    std::ostringstream os;
    reg.WriteReference(os);
    const std::string I = "Ferrox.Interpreter.InterKey";
    EXPECT_EQ(os.str(),
              "Ferrox.Interpreter\tclass\tInterpreter\tno constructor\n"
              "Ferrox.Interpreter\tstatic method\tGenerateKey\t(sword: string): " +
                  I +
                  "?\n"
                  "Ferrox.Interpreter\tstatic method\tGenerateKey\t(sword: string, slock: string): " +
                  I +
                  "?\n"
                  "Ferrox.Interpreter\tstatic method\tGenerateKey\t(sword: string, slock: string, complex: "
                  "boolean): " +
                  I +
                  "?\n"
                  "Ferrox.Interpreter\tstatic method\tEncrypt\t(inbytes: string, key: " +
                  I +
                  "?): string\n"
                  "Ferrox.Interpreter\tstatic method\tEncrypt\t(inbytes: string, skey: string): string\n"
                  "Ferrox.Interpreter\tstatic method\tEncrypt\t(inbytes: string, skey: string, slock: "
                  "string, complex: boolean): string\n"
                  "Ferrox.Interpreter\tstatic method\tDecrypt\t(inbytes: string, key: " +
                  I +
                  "?): string\n"
                  "Ferrox.Interpreter\tstatic method\tDecrypt\t(inbytes: string, skey: string): string\n"
                  "Ferrox.Interpreter\tstatic method\tDecrypt\t(inbytes: string, skey: string, slock: "
                  "string, complex: boolean): string\n"
                  "Ferrox.Interpreter\tnested class\tInterKey\t" +
                  I + "\n" + I + "\tclass\tInterKey\tno constructor\n");

    // Every kind of row shows up in the listing of the test classes.
    bind::Registry test;
    BindTestClasses(test);
    std::ostringstream all;
    test.WriteReference(all);
    const char* lines[] = {
        "Test.Counter\tclass\tCounter\tconstructible\n",
        "Test.Counter\tconstructor\tCounter\t(): Test.Counter\n",
        "Test.Counter\tconstructor\tCounter\t(label: string, value: integer): Test.Counter\n",
        "Test.Counter\tmethod\tAdd\t(d: integer): integer\n",
        "Test.Counter\tproperty\tlabel\tstring (get/set)\n",
        "Test.Counter\tfield\tvalue\tinteger (get/set)\n",
        "Test.Counter\tfield\tid\tinteger (get)\n",
        "Test.Counter\tfield\tonChange\tfunction (get/set)\n",
        "Test.Counter\tstatic field\tcreated\tinteger (get/set)\n",
        "Test.Pick\tstatic method\tOpt\t(arg1: integer?): integer\n",
        "Test.Pick\tstatic method\tLater\t(fn: function)\n",
        "Test.Pick\tstatic property\tVersion\tinteger (get)\n",
        "Test.Pick\tconstant\tAnswer\tinteger\n",
        "Test.Pick\tconstant\tName\tstring\n",
        "Test.Service\tstatic property\tInst\tTest.Service? (get)\n",
        "Test.Service\tmethod\tFind\t(file: string): boolean, string\n",
        "Test.Square\tclass\tSquare\textends Test.Shape, constructible\n",
        "Test.Square\tfield\tside\tinteger (get/set)\n",
        "Test.Mono\tmethod\tPing\t(): integer\n",
        "Test.Mono\tfield\tbUpdateState\tboolean (get/set)\n",
    };
    for (const char* line : lines) EXPECT_NE(all.str().find(line), std::string::npos) << line;
}

struct Widget {
    struct Part {};
    int Size() const { return 1; }
};
struct Gadget : Widget {};

TEST(BindingOutput, LuaLSStubsForASmallClass) {
    bind::Registry reg;
    auto w = reg.Class<Widget>("Vell.Widget");
    w.Constructor({"size"}, [](int) { return std::make_shared<Widget>(); });
    w.StaticMethod("Make", {"name"}, [](std::string) { return std::make_shared<Widget>(); });
    w.StaticMethod("Make", {"name", "size"}, [](std::string, int) { return std::make_shared<Widget>(); });
    w.Method("Size", &Widget::Size);
    w.Method("Locate", {"key"}, [](Widget&, std::string) { return std::tuple{true, std::string()}; });
    w.Property("Count", [](const Widget&) { return 2.5; });
    w.Constant("Revision", "revision");
    reg.Class<Widget::Part>("Vell.Widget.Part");
    reg.Class<Gadget, Widget>("Vell.Gadget");
    std::ostringstream os;
    reg.WriteLuaLS(os);
    EXPECT_EQ(os.str(), R"(---@meta

Vell = Vell or {}

---@class Vell.Gadget : Vell.Widget
Vell.Gadget = {}

---@class Vell.Widget
---@field Count number
---@field Revision string
---@field Part Vell.Widget.Part
---@overload fun(size: integer): Vell.Widget
Vell.Widget = {}

---@param name string
---@return Vell.Widget?
---@overload fun(name: string, size: integer): Vell.Widget?
function Vell.Widget.Make(name) end

---@return integer
function Vell.Widget:Size() end

---@param key string
---@return boolean
---@return string
function Vell.Widget:Locate(key) end

---@class Vell.Widget.Part
Vell.Widget.Part = {}
)");
}

}  // namespace
