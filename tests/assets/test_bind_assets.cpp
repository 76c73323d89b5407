// What scripts see of bundles and sound: the rows of Vell.ResourcesManager, Vell.AudioManager,
// Vell.AudioManager.AudioUnit and the engine classes they hand out.

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <string>
#include <vector>

#include "engine/AssetBundle.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/WorkerPool.h"
#include "engine/audio/Audio.h"
#include "script/Binding.h"
#include "shell/Shell.h"
#include "script/Lua.h"
#include "support/BundleFiles.h"
#include "support/LuaText.h"
#include "support/ShellTest.h"
#include "support/Sounds.h"

using namespace vell;

namespace {

std::string Png(int w, int h) {
    std::vector<unsigned char> px(static_cast<size_t>(w * h * 4), 90);
    std::string out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
        &out, w, h, 4, px.data(), w * 4);
    return out;
}

class AssetRowsTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        engine::Log::SetMainThread();
        engine::Loop::Get().Reset();
        engine::Loop::Get().UseManualClock(1.0 / 50);  // one fixed step a frame
        engine::Audio::Get().SetOutputKind(engine::AudioOutputKind::Null);
        logId = engine::Log::Subscribe([this](const std::string& text, const std::string&, engine::LogType type) {
            if (type == engine::LogType::Error || type == engine::LogType::Exception) errors.push_back(text);
        });
        shell::RegisterAll(reg);
        L = luaL_newstate();
        luaL_openlibs(L);
        reg.Install(L);

        const std::string tone = test::Wav(8000, 1, test::Sine(8000, 0.2));
        test::WriteBundle(app.streaming() / "Res/base", "base", {{"greeting.txt", "hello"}, {"flag.png", Png(4, 3)}});
        test::WriteBundle(app.streaming() / "Res/sfx", "sfx", {{"tone.wav", tone}});
        test::WriteBundle(app.streaming() / "Res/Android", "Android",
                          {{engine::AssetBundle::kManifestEntry, test::ManifestJson({{"base", {}}, {"sfx", {"base"}}})}});
    }
    void TearDown() override {
        engine::Log::Unsubscribe(logId);
        lua_close(L);
        engine::Loop::Get().Reset();
        ShellTest::TearDown();
    }
    std::string Run(const std::string& code) { return test::RunToText(L, code); }
    std::string Error(const std::string& code) {
        try {
            Run(code);
        } catch (const LuaError& e) {
            return e.what();
        }
        return "no error";
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            engine::WorkerPool::Get().RunQueuedHere();
            engine::Loop::Get().Frame();
        }
    }

    bind::Registry reg;
    lua_State* L = nullptr;
    std::vector<std::string> errors;
    int logId = 0;
};

}  // namespace

TEST_F(AssetRowsTest, ScriptsLoadBundlesAndTheirAssets) {
    engine::WorkerPool::Get().SetHeld(true);
    Run(R"(
        rm = Vell.ResourcesManager()
        rm:OnInit()
        got = {}
        rm:LoadABAsync('sfx', function(ab) error('first callback broke') end)
        rm:LoadABAsync('sfx', function(ab)
            got[#got + 1] = ab.name .. ' ' .. ab:LoadAsset('tone').name .. ' ' .. ab:LoadAsset('tone').length
            base = rm:LoadAB('base')
            greeting = base:LoadAsset('greeting')
        end)
        rm:LoadABAsync('nothing', function(ab) got[#got + 1] = tostring(ab) end)
        return '' )");
    EXPECT_EQ(Run("return table.concat(got, ',')"), "nil");
    Frames(1);
    EXPECT_EQ(Run("return table.concat(got, ',')"), "nil,sfx tone 0.20000000298023");
    EXPECT_EQ(Run("return greeting.text .. ' ' .. greeting.name"), "hello greeting");
    bool logged = false;
    for (const auto& e : errors) logged = logged || e.find("first callback broke") != std::string::npos;
    EXPECT_TRUE(logged) << "a failing callback is logged and the next one runs";

    EXPECT_EQ(Error("rm:LoadABAsync('sfx')"), "invalid arguments to Vell.ResourcesManager.LoadABAsync!");
    EXPECT_EQ(Error("rm:LoadABAsync('sfx', nil)"), "invalid arguments to Vell.ResourcesManager.LoadABAsync!");

    // Released everywhere, the bundles go in the next fixed step, and with them their assets.
    EXPECT_EQ(Run("return tostring(rm:UnloadAsync('sfx')) .. tostring(rm:UnloadAsync('sfx')) .. "
                  "tostring(rm:UnloadAsync('base'))"),
              "falsetruetrue");
    Frames(1);
    EXPECT_EQ(Error("return greeting.text"), "attempt to use a destroyed Engine.TextAsset");
}

// Textures come from bundles and from the game tools; either way scripts see Engine.Texture2D,
// and one read for the script lives while the script holds it.
TEST_F(AssetRowsTest, TexturesFromBundlesAndResources) {
    test::TempApp::Write(app.resources() / "icon.png", Png(2, 5));
    EXPECT_EQ(Run(R"(
        rm = Vell.ResourcesManager()
        rm:OnInit()
        local flag = rm:LoadAB('base'):LoadAsset('flag')
        icon = Vell.GameTools.Tools.ResourcesLoadTexture('icon')
        collectgarbage()
        return flag.name .. ' ' .. flag.width .. 'x' .. flag.height .. ' ' .. icon.width .. 'x' .. icon.height)"),
              "flag 4x3 2x5");
    engine::Loop::Get().Frame();
    EXPECT_EQ(Run("collectgarbage() return tostring(icon.height)"), "5");
}

TEST_F(AssetRowsTest, ScriptsPlaySoundsThroughTheManager) {
    EXPECT_EQ(Error("Vell.AudioManager.AudioUnit()"), "Vell.AudioManager.AudioUnit does not have a constructor!");
    Run(R"(
        rm = Vell.ResourcesManager()
        rm:OnInit()
        clip = rm:LoadAB('sfx'):LoadAsset('tone')
        am = Vell.AudioManager()
        am:InitAudio()
        ended = {}
        am.playAudioEnd = function(unit) ended[#ended + 1] = unit.url end
        am:LoadSound('tone', function(unit)
            unit.source.clip = clip
            unit.loadDone = true
            unit:Play()
            lent = unit
        end)
        am.SoundVoice = 1.5
        return '' )");
    EXPECT_EQ(Run("return tostring(lent.source.isPlaying) .. ' ' .. am.SoundVoice .. ' ' .. tostring(lent.isBgm)"),
              "true 1.0 false");
    EXPECT_EQ(Error("lent.isBgm = true"), "Vell.AudioManager.AudioUnit.isBgm is read-only!");
    Frames(11);  // 0.22 s
    EXPECT_EQ(Run("return table.concat(ended, ',') .. ' ' .. tostring(lent.playing)"), "tone false");
}
