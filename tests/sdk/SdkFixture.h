#pragma once

// A launch unit with the SDK globals bound by an SdkHelper on the scene object "GameHelper",
// a manual frame clock, and the log lines the test saw.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "script/Lua.h"
#include "script/LuaMgr.h"
#include "sdk/DesktopSdk.h"
#include "sdk/SdkHelper.h"
#include "support/ShellTest.h"

namespace vell::test {

class SdkTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        engine::Loop::Get().Reset();
        engine::Loop::Get().UseManualClock(1.0 / 60.0);
        DesktopSdk::ResetForTests();
        logId_ = engine::Log::Subscribe([this](const std::string& t, const std::string&, engine::LogType k) {
            (k == engine::LogType::Log ? lines : warnings).push_back(t);
        });
    }
    void TearDown() override {
        engine::Log::Unsubscribe(logId_);
        engine::Loop::Get().Reset();
        DesktopSdk::ResetForTests();
        ShellTest::TearDown();
    }

    // The launcher's SDK role with the launch unit made from `script`, bound as at start-up.
    template <class Helper = SdkHelper>
    Helper* Launch(const std::string& script = "") {
        engine::GameObject* obj = engine::GameObject::Create(SdkHelper::kSceneObjectName);
        Helper* helper = obj->AddComponent<Helper>();
        LuaMgr::Inst().CreateLaunchUnit("GameHelper", "");
        helper->bindWithSdk();
        helper->nativeInit();
        if (!script.empty()) Run(script);
        return helper;
    }

    // Runs `code` in the launch unit; its script errors come back as LuaError.
    void Run(const std::string& code) {
        lua_State* L = LuaMgr::Inst().luaEnv();
        LuaMgr::Inst().Unit()->PushTable(L);
        LoadChunk(L, code, "test.lua", -1);
        lua_remove(L, -2);
        PCall(L, 0, 0);
    }

    // The value of `expr` in the launch unit, as tostring gives it.
    std::string Eval(const std::string& expr) {
        lua_State* L = LuaMgr::Inst().luaEnv();
        const int top = lua_gettop(L);
        LuaMgr::Inst().Unit()->PushTable(L);
        LoadChunk(L, "return " + expr, "probe.lua", -1);
        lua_remove(L, -2);
        PCall(L, 0, 1);
        size_t n = 0;
        const char* s = luaL_tolstring(L, -1, &n);
        std::string out(s, n);
        lua_settop(L, top);
        return out;
    }

    static void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::Loop::Get().Frame();
    }

    int Count(const std::vector<std::string>& in, const std::string& part) const {
        int n = 0;
        for (const auto& l : in) n += l.find(part) != std::string::npos;
        return n;
    }

    std::vector<std::string> lines, warnings;

private:
    int logId_ = 0;
};

}  // namespace vell::test
