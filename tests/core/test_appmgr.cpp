#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <filesystem>

#include "core/AppMgr.h"
#include "core/GameHelper.h"
#include "engine/Log.h"
#include "script/LuaMgr.h"
#include "sdk/GameHelperBridge.h"
#include "support/ShellTest.h"

using namespace vell;

namespace {

using AppMgrTest = test::ShellTest;

}  // namespace

TEST_F(AppMgrTest, ThreeSourcesMergeInOrder) {
    test::TempApp::Write(app.resources() / "Definition",
                         "sHotUrl:http://custom/a\r\nsAccountUrl:https://acc.example/x\r\niBundleVersion:7\r\n");
    test::TempApp::Write(app.streaming() / "Definition", "sPackName:packaged\r\nsHotUrl:http://packaged/b\r\n");
    test::TempApp::Write(app.data() / "Definition", "sHotUrl:http://writable/c\r\n");
    AppMgr& m = AppMgr::Inst();
    EXPECT_EQ(m.GetAppStringDefinition("sHotUrl"), "http://writable/c");
    EXPECT_EQ(m.HotURL(), "http://writable/c");
    EXPECT_EQ(m.AccountURL(), "https://acc.example/x");
    EXPECT_EQ(m.PackName(), "packaged");
    EXPECT_EQ(m.BundleCode(), 7);
    EXPECT_TRUE(m.GetAppBoolDefinition("bloadluaDecrypt"));

    // A reload reads the sources again but keeps the launch settings.
    test::TempApp::Write(app.data() / "Definition", "sHotUrl:http://writable/d\r\n");
    m.SetAppIntDefinition("iHostOnly", 3, true);
    m.ReloadDefinition();
    EXPECT_EQ(m.GetAppStringDefinition("sHotUrl"), "http://writable/d");
    EXPECT_EQ(m.HotURL(), "http://writable/c");
    EXPECT_FALSE(m.ContainsDefinitionKey("iHostOnly"));
}

// A writable Definition that is a pipe or a device is skipped with a line (it would stall
// the start or fill the memory); the other sources still count.
TEST_F(AppMgrTest, UnusableWritableDefinitionIsSkipped) {
    test::TempApp::Write(app.resources() / "Definition", "sHotUrl:http://custom/a\r\n");
    std::filesystem::create_directories(app.data());
    std::vector<std::string> warnings;
    int id = engine::Log::Subscribe([&](const std::string& text, const std::string&, engine::LogType type) {
        if (type == engine::LogType::Warning) warnings.push_back(text);
    });
    for (const char* kind : {"pipe", "device"}) {
        SCOPED_TRACE(kind);
        ResetShell();
        std::filesystem::remove(app.data() / "Definition");
        if (std::string(kind) == "pipe")
            ASSERT_EQ(::mkfifo((app.data() / "Definition").c_str(), 0600), 0);
        else
            std::filesystem::create_symlink("/dev/zero", app.data() / "Definition");
        warnings.clear();
        EXPECT_EQ(AppMgr::Inst().HotURL(), "http://custom/a");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "Definition: skipped " + (app.data() / "Definition").string() + ": is not a regular file");
    }
    engine::Log::Unsubscribe(id);
}

TEST_F(AppMgrTest, DefinitionLinesByType) {
    test::TempApp::Write(app.resources() / "Definition",
                         "bloadluaDecrypt:false\r\n"
                         "iGood:12\r\niBad:twelve\r\nfRate: 1.5\r\nbUpper:TRUE\r\nbYes:yes\r\nbOne:1\r\nbLead: true\r\n"
                         "x:1\r\nBStrange:true\r\nsEmpty:\r\nsBlank:   \r\n  :v\r\nsText:kept as is \r\n");
    AppMgr& m = AppMgr::Inst();
    EXPECT_FALSE(m.GetAppBoolDefinition("bloadluaDecrypt"));
    EXPECT_EQ(m.GetAppIntDefinition("iGood"), 12);
    EXPECT_FALSE(m.ContainsDefinitionKey("iBad"));
    EXPECT_FLOAT_EQ(m.GetAppFloatDefinition("fRate"), 1.5f);
    EXPECT_TRUE(m.GetAppBoolDefinition("bUpper"));
    EXPECT_FALSE(m.GetAppBoolDefinition("bYes"));
    EXPECT_TRUE(m.ContainsDefinitionKey("bYes"));
    EXPECT_FALSE(m.GetAppBoolDefinition("bOne"));
    EXPECT_FALSE(m.GetAppBoolDefinition("bLead"));
    for (const char* absent : {"x", "BStrange", "sEmpty", "sBlank", "  "})
        EXPECT_FALSE(m.ContainsDefinitionKey(absent)) << absent;
    EXPECT_EQ(m.GetAppStringDefinition("sText"), "kept as is ");
    // Text slot of a boolean-only key is absent; an unknown key reads as the empty text.
    EXPECT_EQ(m.GetAppStringDefinition("bUpper"), std::nullopt);
    EXPECT_EQ(m.GetAppStringDefinition("nope"), "");
    EXPECT_EQ(m.GetAppIntDefinition("nope"), 0);
}

TEST_F(AppMgrTest, NoResourceMeansDecryptOn) {
    EXPECT_TRUE(AppMgr::Inst().GetAppBoolDefinition("bloadluaDecrypt"));
}

TEST_F(AppMgrTest, SettersHonourAddNew) {
    AppMgr& m = AppMgr::Inst();
    EXPECT_FALSE(m.SetAppIntDefinition("iNew", 5, false));
    EXPECT_FALSE(m.ContainsDefinitionKey("iNew"));
    EXPECT_TRUE(m.SetAppIntDefinition("iNew", 5, true));
    EXPECT_TRUE(m.ContainsDefinitionKey("iNew"));
    EXPECT_TRUE(m.SetAppBoolDefinition("iNew", 2, false));
    EXPECT_FALSE(m.GetAppBoolDefinition("iNew"));
    EXPECT_EQ(m.GetAppIntDefinition("iNew"), 5);  // other slots untouched
    m.SetAppBoolDefinition("iNew", 1, false);
    EXPECT_TRUE(m.GetAppBoolDefinition("iNew"));
    m.SetAppBoolDefinition("iNew", std::string("TrUe"), false);
    EXPECT_TRUE(m.GetAppBoolDefinition("iNew"));
}

TEST_F(AppMgrTest, PathRulesFollowTheOutsideLists) {
    AppMgr& m = AppMgr::Inst();
    std::string path;
    EXPECT_FALSE(m.LuaPath("main.lua", path));
    EXPECT_EQ(path, "Lua/main.lua");
    m.outSideSrcLst.push_back("main.lua");
    EXPECT_TRUE(m.LuaPath("main.lua", path));
    EXPECT_EQ(path, engine::Application::persistentDataPath() + "/Lua/main.lua");

    EXPECT_FALSE(m.ResPath("ui.ab", path));
    EXPECT_EQ(path, engine::Application::streamingAssetsPath() + "/Res/ui.ab");
    EXPECT_FALSE(m.ResAssetPath("ui.ab", path));
    EXPECT_EQ(path, "Res/ui.ab");
    m.outSideResLst.push_back("ui.ab");
    EXPECT_TRUE(m.ResPath("ui.ab", path));
    EXPECT_EQ(path, engine::Application::persistentDataPath() + "/Res/ui.ab");
    EXPECT_TRUE(m.ResAssetPath("ui.ab", path));
    EXPECT_EQ(path, engine::Application::persistentDataPath() + "/Res/ui.ab");
}

TEST_F(AppMgrTest, ClassConstantsAndModel) {
    EXPECT_EQ(AppMgr::Platform(), "_ANDROID");
    EXPECT_EQ(AppMgr::PluginUnit(), "_CSJAD");
    EXPECT_EQ(AppMgr::WorkingModel(), LauncModel::Developer);
    AppMgr::SetWorkingModel(LauncModel::Release);
    EXPECT_EQ(AppMgr::WorkingModel(), LauncModel::Release);
    EXPECT_EQ(AppMgr::StreamingAssetsPath(), engine::Application::streamingAssetsPath() + "/");
    EXPECT_EQ(std::string(AppMgr::GameByteKey).size(), 32u);
}

TEST_F(AppMgrTest, PluginClassThatNothingServesFailsTheManagerUntilItIsThere) {
    test::TempApp::Write(app.resources() / "Android", "com.example.Missing");
    test::TempApp::Write(app.resources() / "Definition", "sHotUrl:http://x\r\n");
    EXPECT_THROW(AppMgr::Inst(), PluginError);
    // No half-made manager is kept: every use tries again.
    EXPECT_THROW(AppMgr::Inst(), PluginError);
    std::filesystem::remove(app.resources() / "Android");
    GameHelperBridge::ResetForTests();
    test::TempApp::Write(app.streaming() / "Lua/main.lua", "return 'found'");
    AppMgr& m = AppMgr::Inst();
    m.SetAppBoolDefinition("bloadluaDecrypt", false, false);
    EXPECT_EQ(m.HotURL(), "http://x");
    EXPECT_EQ(LuaMgr::Inst().ReadLuaFile("main"), "return 'found'");  // the default loader's reader
    std::string path;
    m.outSideSrcLst.push_back("main.lua");
    m.LuaPath("main.lua", path);
    EXPECT_EQ(path, engine::Application::persistentDataPath() + "/Lua/main.lua");
}

TEST_F(AppMgrTest, EverySourceDropsAByteOrderMark) {
    const std::string bom = "\xEF\xBB\xBF";
    test::TempApp::Write(app.resources() / "Definition", bom + "sCustom:c\r\n");
    test::TempApp::Write(app.streaming() / "Definition", bom + "sPacked:p\r\n");
    test::TempApp::Write(app.data() / "Definition", bom + "sWritable:w\r\n");
    AppMgr& m = AppMgr::Inst();
    EXPECT_EQ(m.GetAppStringDefinition("sCustom"), "c");
    EXPECT_EQ(m.GetAppStringDefinition("sPacked"), "p");
    EXPECT_EQ(m.GetAppStringDefinition("sWritable"), "w");
}

TEST_F(AppMgrTest, LinesWithoutCrLfAreSkippedWithOneWarningPerSourceNamingEveryKey) {
    std::vector<std::string> warnings;
    int id = engine::Log::Subscribe([&](const std::string& t, const std::string&, engine::LogType k) {
        if (k == engine::LogType::Warning) warnings.push_back(t);
    });
    test::TempApp::Write(app.resources() / "Definition", "sFine:1\r\nsBare:2\nsAlsoBare:3\nno colon\n");
    test::TempApp::Write(app.streaming() / "Definition", "sPacked:p\r\n\n");  // an empty line is no definition
    test::TempApp::Write(app.data() / "Definition", "sWritable:w\r\nsLast:x");
    AppMgr& m = AppMgr::Inst();
    engine::Log::Unsubscribe(id);
    EXPECT_TRUE(m.ContainsDefinitionKey("sFine"));
    for (const char* skipped : {"sBare", "sAlsoBare", "sLast"}) EXPECT_FALSE(m.ContainsDefinitionKey(skipped));
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "definitions \"sBare\", \"sAlsoBare\" in the text resource Definition are skipped: "
                            "their lines do not end in CR LF; save the file with CR LF line ends",
                            "definition \"sLast\" in the writable Definition is skipped: its line does not end in "
                            "CR LF; save the file with CR LF line ends"}));
}

TEST(LaunchScript, MatchesByteForByte) {
    std::string expected =
        "\r\n"
        "            print('---- Win/Mac ---- Android ---- IOS/mac ----')\r\n"
        "            print('----        \xE2\x95\xB3        ----       \xE2\x88\x9A       ----       \xE2\x95\xB3        ----')\r\n"
        "            print('[        _ANDROID        ]')\r\n"
        "\r\n"
        "            function Launch()\r\n"
        "                require 'main'\r\n"
        "            end\r\n"
        "            ";
    EXPECT_EQ(GameHelper::LaunchScript("_ANDROID"), expected);
}
