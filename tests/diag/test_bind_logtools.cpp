// The script rows of Vell.LogTools and Vell.LanguageManager.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/Bindings.h"
#include "core/LanguageManager.h"
#include "diag/Bindings.h"
#include "diag/LogTools.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Store.h"
#include "script/Binding.h"
#include "script/Lua.h"
#include "support/TempApp.h"
#include "support/LuaText.h"

using namespace vell;

namespace {

class BindRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::SetStderr(false);
        engine::Log::SetMainThread();
        engine::Loop::Get().Reset();
        LogTools::platform = LogTools::Platform::Other;
        bind::BindLogTools(reg);
        bind::BindLanguageManager(reg);
        L = luaL_newstate();
        luaL_openlibs(L);
        reg.Install(L);
    }
    void TearDown() override {
        LogTools::StopLog();
        LogTools::customMsgReceived = nullptr;  // holds a reference into the state
        LogTools::useWarning = false;
        lua_close(L);
        engine::Loop::Get().Reset();
        engine::PlayerPrefs::Close();
    }
    std::string RunString(const std::string& code) { return vell::test::RunToText(L, code); }

    test::TempApp app;
    bind::Registry reg;
    lua_State* L = nullptr;
};

}  // namespace

TEST_F(BindRowsTest, LogToolsFromScripts) {
    EXPECT_EQ(RunString("return tostring(Vell.LogTools() ~= nil)"), "true");
    EXPECT_EQ(RunString("return Vell.LogTools.LOG_DIR"), LogTools::LOG_DIR());

    RunString("Vell.LogTools.useWarning = true Vell.LogTools.LogFileName = 'Mine.txt' return ''");
    EXPECT_TRUE(LogTools::useWarning);
    EXPECT_EQ(engine::PlayerPrefs::GetString(LogTools::logNamekey), "Mine.txt");
    EXPECT_EQ(RunString("return Vell.LogTools.LogFileName .. ' ' .. Vell.LogTools.LogFolderName"),
              "Mine.txt Log");

    EXPECT_EQ(RunString("Vell.LogTools.EnableLog(true) return tostring(Vell.LogTools.IsEnableLog)"), "true");
    RunString(
        "got = '' Vell.LogTools.customMsgReceived = function(text, stack, kind) "
        "got = got .. text .. '|' .. stack .. '|' .. kind .. ';' end return ''");
    engine::Log::Write(engine::LogType::Warning, "careful", "here");
    engine::Log::Write(engine::LogType::Assert, "dropped");
    EXPECT_EQ(RunString("return got"), "careful|here|2;");

    RunString("Vell.LogTools.customMsgReceived = nil Vell.LogTools.Log('from a script') return ''");
    EXPECT_FALSE(LogTools::customMsgReceived);
    EXPECT_TRUE(std::filesystem::exists(app.root() / "Log"));
    RunString("Vell.LogTools.StopLog() Vell.LogTools.Reset() return ''");
    EXPECT_FALSE(LogTools::IsEnableLog());
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(LogTools::logNamekey));
}

TEST_F(BindRowsTest, LanguageManagerFromScripts) {
    EXPECT_EQ(
        RunString(
            "local m = Vell.LanguageManager.Inst m:OnInit() m:SetLanguage('en') return m:GetLanguage()"),
        "en");
    EXPECT_EQ(LanguageManager::Inst()->GetLanguage(), "en");
    EXPECT_EQ(engine::PlayerPrefs::GetString(LanguageManager::kGameLanguageKey), "en");

    // A constructed one is a component of its own; destroying it leaves the service alive.
    EXPECT_EQ(RunString("own = Vell.LanguageManager() return own:GetLanguage()"), "ch");
    engine::GameObject* own = engine::GameObject::Find("LanguageManager");
    ASSERT_NE(own, nullptr);
    engine::GameObject::DestroyImmediate(own);
    ASSERT_NE(LanguageManager::Inst(), nullptr);
    EXPECT_EQ(LanguageManager::Inst()->GetLanguage(), "en");
}
