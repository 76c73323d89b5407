// Interrupting scripts that never return: a time limit and a stop signal reach Lua that spins
// (in loops that swallow errors, in coroutines, in host callbacks), the caller of the limited
// calls goes on, and the marked coroutine library behaves as the standard one.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "script/Binding.h"
#include "script/Interrupt.h"
#include "script/Lua.h"
#include "script/LuaMgr.h"
#include "support/LuaText.h"
#include "support/ShellTest.h"

using namespace vell;

namespace {

class InterruptTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        L = LuaMgr::Inst().luaEnv();
        bind::PushFunction(L, std::function<void(double)>([](double s) { ArmDeadline(s); }), "arm");
        lua_setglobal(L, "arm");
        bind::PushFunction(L, std::function<bool()>([] { return DisarmDeadline(); }), "disarm");
        lua_setglobal(L, "disarm");
        // A host function that calls a script function back: the callback runs on the main thread.
        using Callback = std::function<void()>;
        bind::PushFunction(L, std::function<void(Callback)>([](Callback f) { f(); }), "call");
        lua_setglobal(L, "call");
    }
    void TearDown() override {
        DisarmDeadline();
        ShellTest::TearDown();
    }

    // The message a chunk fails with ("" when it does not fail).
    std::string Failure(const std::string& code) {
        try {
            test::RunToText(L, code);
        } catch (const LuaError& e) {
            return e.what();
        }
        return "";
    }

    lua_State* L = nullptr;
};

TEST_F(InterruptTest, ALimitStopsScriptsThatNeverReturn) {
    test::RunToText(L, "made = coroutine.wrap(function() while true do end end) return 0");
    const struct {
        const char* what;
        const char* code;
    } cases[] = {
        {"a plain loop", "while true do end"},
        {"a loop that swallows errors", "while true do pcall(function() while true do end end) end"},
        {"a loop with a message handler of its own",
         "while true do xpcall(function() while true do end end, function(e) return e end) end"},
        {"a coroutine", "coroutine.wrap(function() while true do end end)()"},
        {"a coroutine that swallows errors, resumed in a loop",
         "local co = coroutine.create(function() while true do pcall(function() while true do end end) end "
         "end) while true do coroutine.resume(co) end"},
        {"a coroutine made before the limit", "made()"},
        {"a callback of a host function", "call(function() while true do end end)"},
        {"a close method",
         "do local x <close> = setmetatable({}, {__close = function() while true do end end}) "
         "error('first') end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArmDeadline(0.05);
        EXPECT_NE(Failure(c.code).find("timed out"), std::string::npos);
        EXPECT_TRUE(DisarmDeadline());
        // Over: the next calls run in full, and the hook is gone.
        EXPECT_EQ(test::RunToText(L, "local n = 0 for i = 1, 1000 do n = n + i end return n"), "500500");
        EXPECT_EQ(test::RunToText(L, "return debug.gethook()"), "<nil>");
    }
}

TEST_F(InterruptTest, TheCallerOfTheLimitedCallsGoesOn) {
    // As the test runner does: the limit covers the coroutine it resumes, not itself.
    EXPECT_EQ(test::RunToText(L, R"(
        local co = coroutine.create(function() while true do end end)
        arm(0.05)
        local ok, err = coroutine.resume(co)
        local fired = disarm()
        local after = 0
        for i = 1, 1000 do after = after + 1 end
        return table.concat({tostring(ok), err, tostring(fired), coroutine.status(co), after}, " ")
    )"),
              "false test.lua:2: timed out true dead 1000");
}

TEST_F(InterruptTest, ALimitThatPassesWhileNothingRunsInterruptsNothing) {
    ArmDeadline(0.01);
    EXPECT_EQ(test::RunToText(L, "return 1"), "1");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the timer's signal comes now
    EXPECT_EQ(test::RunToText(L, "local n = 0 for i = 1, 100000 do n = n + 1 end return n"), "100000");
    EXPECT_FALSE(DisarmDeadline());
}

TEST_F(InterruptTest, AStopSignalOnAnotherThreadReachesTheScriptThread) {
    struct sigaction sa {}, old {};
    sa.sa_handler = [](int signal) { InterruptScripts(signal); };
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    // raise() signals the calling thread: the handler runs there and must pass it on.
    std::thread sender([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::raise(SIGUSR1);
    });
    ArmDeadline(10);  // only so that a lost signal fails the test instead of hanging it
    const std::string failure = Failure("while true do pcall(function() while true do end end) end");
    sender.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(failure, "test.lua:1: interrupted");
}

TEST_F(InterruptTest, CoroutinesBehaveAsTheStandardLibrary) {
    const std::string code = R"(
        local out = {}
        local function add(...)
            local t = table.pack(...)
            for i = 1, t.n do t[i] = tostring(t[i]) end
            out[#out + 1] = table.concat(t, ",", 1, t.n)
        end
        local function try(f, ...) add(pcall(f, ...)) end
        local co = coroutine.create(function(a, b)
            local c = coroutine.yield(a + b)
            local d, e = coroutine.yield(c * 2)
            return d, e, "end"
        end)
        add(coroutine.resume(co, 1, 2))
        add(coroutine.resume(co, 5))
        add(coroutine.resume(co, "x", "y"))
        add(coroutine.resume(co))
        add(coroutine.status(co), coroutine.resume(coroutine.running()))
        add(coroutine.resume(coroutine.create(function() error("plain") end)))
        add(type(select(2, coroutine.resume(coroutine.create(function() error({}) end)))))
        try(coroutine.resume, 1)
        try(coroutine.wrap, 1)
        local gen = coroutine.wrap(function(n) for i = 1, n do coroutine.yield(i) end end)
        add(gen(2), gen(), gen())
        try(gen)
        try(function() return gen() end)
        try(coroutine.wrap(function() error("in wrap") end))
        try(function() return coroutine.wrap(function() error("in wrap") end)() end)
        add(type(select(2, pcall(coroutine.wrap(function() error({}) end)))))
        local closed = "no"
        try(coroutine.wrap(function()
            local x <close> = setmetatable({}, {__close = function() closed = "yes" end})
            error("with a close")
        end))
        add(closed)
        add(coroutine.wrap(function()
            return coroutine.isyieldable(), coroutine.status(coroutine.running())
        end)())
        return table.concat(out, "\n")
    )";
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    const std::string expected = test::RunToText(plain, code);
    lua_close(plain);
    EXPECT_EQ(test::RunToText(L, code), expected);
    EXPECT_NE(expected.find("cannot resume dead coroutine"), std::string::npos) << expected;
}

}  // namespace
