#include "core/GameHelper.h"

#include <fmt/format.h>

#include <string_view>

#include "core/AppMgr.h"
#include "core/Const.h"
#include "core/StartupSteps.h"
#include "engine/Loop.h"
#include "script/Binding.h"
#include "script/LuaMgr.h"
#include "sdk/DesktopSdk.h"

namespace vell {

std::string GameHelper::LaunchScript(const std::string& platform) {
    const std::string b12(12, ' ');
    const char* lines[] = {
        "",
        "            print('---- Win/Mac ---- Android ---- IOS/mac ----')",
        "            print('----        {0}        ----       {1}       ----       {2}        ----')",
        "            print('[        {3}        ]')",
        "",
        "            function Launch()",
        "                require 'main'",
        "            end",
        "            ",
    };
    std::string text;
    for (size_t i = 0; i < std::size(lines); ++i) {
        if (i) text += "\r\n";
        text += lines[i];
    }
    return fmt::format(fmt::runtime(text), "\xE2\x95\xB3", "\xE2\x88\x9A", "\xE2\x95\xB3", platform);
}

static_assert(std::string_view(Const::SDKMasterFileName) == SdkHelper::kSceneObjectName,
              "the plug-in reaches the launcher by this name");

void GameHelper::Awake() {
    engine::GameObject::DontDestroyOnLoad(gameObject());
    gameObject()->SetName(Const::SDKMasterFileName);
    // The desktop plug-in's initialisation result carries the game's bundle version.
    DesktopSdk::SetBundleVersionSource([] { return AppMgr::Inst().GetAppIntDefinition("iBundleVersion"); });
    engine::Loop::Get().SetTargetFrameRate(60);
    engine::Loop::Get().SetMultiTouch(false);
    startup::PrepareLog();
}

std::string GameHelper::AccountUrl() const { return AppMgr::Inst().AccountURL(); }

std::string GameHelper::HookWhere(const char* hook) const {
    return std::string_view(hook) == "Start" ? "at start-up" : SdkHelper::HookWhere(hook);
}

void GameHelper::Start() {
    try {
        startup::StartLog();
        std::string script = LaunchScript(AppMgr::Platform());
        LuaMgr& lua = LuaMgr::Inst();
        lua.CreateLaunchUnit("GameHelper", script);
        bindWithSdk();
        nativeInit();
        bind::Push(lua.luaEnv(), this);
        lua.Unit()->SetLuaValueFromStack("this");
        if (launchInstead)
            launchInstead();
        else
            lua.Unit()->ExcLuaAction("Launch");
    } catch (const std::exception& e) {
        // Nothing handles a failed launch: it propagates out of this hook like any other
        // failure; the flag lets the program end with an error.
        launchFailed_ = true;
        launchError_ = e.what();
        throw;
    }
}

}  // namespace vell
