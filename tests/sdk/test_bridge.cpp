#include <gtest/gtest.h>

#include "engine/Log.h"
#include "sdk/DesktopPlugin.h"
#include "sdk/GameHelperBridge.h"
#include "support/TempApp.h"

using namespace vell;

namespace {
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::SetStderr(false);
        GameHelperBridge::ResetForTests();
    }
    test::TempApp app;
};
}  // namespace

TEST_F(BridgeTest, DesktopPluginReadsPackagedFilesAndRefusesEscapes) {
    test::TempApp::Write(app.streaming() / "Definition", "sA:b\r\n");
    test::TempApp::Write(app.streaming() / "Lua/main.lua", "print(1)");
    test::TempApp::Write(app.root() / "secret.txt", "outside");
    GameHelperBridge bridge;
    EXPECT_EQ(bridge.NSReadAssetFile("Definition"), "sA:b\r\n");
    EXPECT_EQ(bridge.NSReadAssetFile("nothing"), "");
    auto bytes = bridge.NSReadAssetFileByByte("Lua/main.lua");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "print(1)");
    for (std::string bad : {std::string("../secret.txt"), (app.root() / "secret.txt").string(),
                            std::string("Lua\\..\\..\\secret.txt"), std::string("Lua/\0x", 6)}) {
        EXPECT_EQ(bridge.NSReadAssetFile(bad), "") << bad;
        PluginValue v = GameHelperBridge::AndroidCall("NSReadAssetFileByByte", {bad});
        EXPECT_TRUE(std::holds_alternative<std::monostate>(v)) << bad;
    }
}

TEST_F(BridgeTest, RequestsAnswerAsThePluginContractSays) {
    GameHelperBridge bridge;
    EXPECT_TRUE(bridge.NSLogin("{}"));
    EXPECT_TRUE(bridge.NSPayFinish("{}"));
    EXPECT_EQ(bridge.NSRequestSdkLogin("{}"), "");
    EXPECT_THROW(GameHelperBridge::AndroidCall("NSNoSuchMethod", {}), PluginError);
}

TEST_F(BridgeTest, ClassNamedByTheAndroidResource) {
    test::TempApp::Write(app.resources() / "Android", "com.example.Missing");
    EXPECT_EQ(GameHelperBridge::androidJavaBridge(), "com.example.Missing");
    GameHelperBridge bridge;
    EXPECT_THROW(bridge.NSReadAssetFile("Definition"), PluginError);

    GameHelperBridge::ResetForTests();
    test::TempApp::Write(app.resources() / "Android", DesktopPlugin::kClassName);
    EXPECT_EQ(bridge.NSReadAssetFile("nothing"), "");
}
