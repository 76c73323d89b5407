// Service singletons, the language preference, the frame-rate meter and the game tools.

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/GameTools.h"
#include "core/LanguageManager.h"
#include "core/Singleton.h"
#include "core/StartupSteps.h"
#include "core/ToolBar.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Scene.h"
#include "engine/Store.h"
#include "support/TempApp.h"

using namespace vell;
using engine::Color;
using engine::GameObject;

// Each test has services of its own: the end of a service lasts for the whole process.
namespace svc {

struct AudioManager : Singleton<AudioManager> {
    static inline int inits = 0;
    void OnInit() override { ++inits; }
};

struct OtherService : Singleton<OtherService> {};

}  // namespace svc

namespace svc_end {

struct AudioManager : Singleton<AudioManager> {};
struct OtherService : Singleton<OtherService> {};

}  // namespace svc_end

namespace {

int CountNamed(const std::string& name) {
    auto all = engine::Scene::AllObjects();
    return static_cast<int>(
        std::count_if(all.begin(), all.end(), [&](GameObject* o) { return o->name() == name; }));
}

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::SetStderr(false);
        engine::Log::SetMainThread();
        engine::Loop::Get().Reset();
        engine::Loop::Get().UseManualClock();
        errorId =
            engine::Log::Subscribe([this](const std::string& text, const std::string&, engine::LogType type) {
                if (type == engine::LogType::Error) errors.push_back(text);
                if (type == engine::LogType::Log) infos.push_back(text);
            });
    }
    void TearDown() override {
        engine::Log::Unsubscribe(errorId);
        engine::PlayerPrefs::Close();
    }

    test::TempApp app;
    int errorId = 0;
    std::vector<std::string> errors, infos;
};

}  // namespace

TEST_F(ServicesTest, SingletonLivesOnOneObjectPerType) {
    svc::AudioManager* a = svc::AudioManager::Inst();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(svc::AudioManager::Inst(), a);
    EXPECT_EQ(svc::AudioManager::inits, 0);  // the accessor leaves initialisation to the caller
    EXPECT_EQ(CountNamed("[Inst - AudioManager]"), 1);
    GameObject* obj = GameObject::Find("[Inst - AudioManager]");
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->GetComponent<svc::AudioManager>(), a);
    EXPECT_TRUE(obj->persistent());
    EXPECT_EQ(svc::AudioManager::rootTran(), &obj->transform());

    svc::OtherService* b = svc::OtherService::Inst();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->gameObject(), a->gameObject());
    EXPECT_EQ(b->gameObject()->name(), "[Inst - OtherService]");
    EXPECT_EQ(svc::OtherService::rootTran(), &b->gameObject()->transform());
    EXPECT_NE(svc::OtherService::rootTran(), svc::AudioManager::rootTran());

    // A scene change keeps both.
    engine::Scene::Load();
    engine::Loop::Get().Frame();
    EXPECT_EQ(svc::AudioManager::Inst(), a);
    EXPECT_EQ(svc::OtherService::Inst(), b);
}

TEST_F(ServicesTest, SingletonIsNeverRecreatedAfterItsEnd) {
    svc_end::AudioManager* a = svc_end::AudioManager::Inst();
    svc_end::OtherService::Inst();
    GameObject::DestroyImmediate(a->gameObject());
    engine::Loop::Get().Frame();
    EXPECT_EQ(svc_end::AudioManager::Inst(), nullptr);
    EXPECT_EQ(svc_end::AudioManager::rootTran(), nullptr);
    EXPECT_EQ(CountNamed("[Inst - AudioManager]"), 0);
    // Other services are untouched.
    EXPECT_NE(svc_end::OtherService::Inst(), nullptr);
}

TEST_F(ServicesTest, LanguageIsStoredButEachStartBeginsWithCh) {
    using engine::PlayerPrefs;
    startup::InitLanguage();
    LanguageManager* lang = LanguageManager::Inst();
    ASSERT_NE(lang, nullptr);
    EXPECT_EQ(lang->gameObject()->name(), "[Inst - LanguageManager]");
    EXPECT_EQ(lang->GetLanguage(), "ch");
    lang->SetLanguage("en");
    EXPECT_EQ(lang->GetLanguage(), "en");
    EXPECT_EQ(PlayerPrefs::GetString("LanguageManager.GameLanguage"), "en");

    PlayerPrefs::Reopen();  // the next start
    lang->OnInit();
    EXPECT_EQ(lang->GetLanguage(), "ch");
    EXPECT_EQ(PlayerPrefs::GetString("LanguageManager.GameLanguage"), "en");
    EXPECT_EQ(static_cast<int>(Language::en), 2);
}

TEST_F(ServicesTest, ToolBarRecomputesAtMostEveryTenthOfASecond) {
    struct Case {
        double step;
        int framesPerComputation;
        float fps;
    } cases[] = {
        {1.0 / 32, 4, 32.0f},  // 0.125 s per computation
        {1.0 / 64, 7, 64.0f},  // 0.109375 s
        {0.25, 1, 4.0f},       // slow frames: every frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        engine::Loop::Get().Reset();
        engine::Loop::Get().UseManualClock(c.step);
        ToolBar::fontStyle.reset();
        infos.clear();
        ToolBar::RunToolBar();
        EXPECT_EQ(infos, std::vector<std::string>{"============= RunningToolBar ============="});
        ASSERT_TRUE(ToolBar::fontStyle.has_value());
        EXPECT_FALSE(ToolBar::fontStyle->background);
        EXPECT_EQ(ToolBar::fontStyle->textColor, (Color{0, 1, 0, 1}));
        EXPECT_EQ(ToolBar::fontStyle->fontSize, 40);
        GameObject* obj = GameObject::Find("ToolBar");
        ASSERT_NE(obj, nullptr);
        ToolBar* bar = obj->GetComponent<ToolBar>();
        ASSERT_NE(bar, nullptr);

        std::vector<int> computedAt;
        float last = bar->m_LastUpdateShowTime;
        for (int frame = 1; frame <= 3 * c.framesPerComputation; ++frame) {
            engine::Loop::Get().Frame();
            if (bar->m_LastUpdateShowTime != last) {
                EXPECT_GE(bar->m_LastUpdateShowTime - last, 0.1f);
                last = bar->m_LastUpdateShowTime;
                computedAt.push_back(frame);
                EXPECT_FLOAT_EQ(bar->m_FPS, c.fps);
                EXPECT_EQ(bar->m_FrameUpdate, 0);
            }
        }
        int k = c.framesPerComputation;
        EXPECT_EQ(computedAt, (std::vector<int>{k, 2 * k, 3 * k}));
    }
}

TEST_F(ServicesTest, ColorCodes) {
    struct Case {
        const char* code;
        std::optional<Color> want;
    } cases[] = {
        {"#FF0000", Color{1, 0, 0, 1}},
        {"#ff0000", Color{1, 0, 0, 1}},
        {"#00ff0080", Color{0, 1, 0, 128 / 255.0f}},
        {"#f00", Color{1, 0, 0, 1}},
        {"#0F08", Color{0, 1, 0, 136 / 255.0f}},
        {"#123456", Color{0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 1}},
        {"red", Color{1, 0, 0, 1}},
        {"RED", Color{1, 0, 0, 1}},
        {"DarkSlateGray", Color{0x2f / 255.0f, 0x4f / 255.0f, 0x4f / 255.0f, 1}},
        {"grey", Color{0x80 / 255.0f, 0x80 / 255.0f, 0x80 / 255.0f, 1}},
        {"gray", Color{0x80 / 255.0f, 0x80 / 255.0f, 0x80 / 255.0f, 1}},
        {"rebeccapurple", Color{0x66 / 255.0f, 0x33 / 255.0f, 0x99 / 255.0f, 1}},
        {"aliceblue", Color{0xf0 / 255.0f, 0xf8 / 255.0f, 1, 1}},
        {"yellowgreen", Color{0x9a / 255.0f, 0xcd / 255.0f, 0x32 / 255.0f, 1}},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"#12", std::nullopt},
        {"#12345", std::nullopt},
        {"#1234567", std::nullopt},
        {"#GG0000", std::nullopt},
        {"FF0000", std::nullopt},
        {" red", std::nullopt},
        {"notacolour", std::nullopt},
        {"#ff000", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GameTools::Tools::ParseHtmlColor(c.code), c.want);
        EXPECT_EQ(GameTools::Tools::GetColorByCode(c.code), c.want.value_or(Color{0, 0, 0, 0}));
    }
}

namespace {

void AppendBytes(void* ctx, void* data, int size) {
    auto* out = static_cast<std::string*>(ctx);
    out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::string EncodePng(int w, int h, const std::vector<uint8_t>& rgba) {
    std::string out;
    stbi_write_png_to_func(AppendBytes, &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

}  // namespace

TEST_F(ServicesTest, TexturesPackedWithTheApplication) {
    const std::vector<uint8_t> pixels = {
        255, 0,   0,   255, 0,  255, 0,  255, 0,   0,   255, 255,  // red, green, blue
        255, 255, 255, 0,   10, 20,  30, 40,  200, 100, 50,  25,   // transparent white, two more
    };
    test::TempApp::Write(app.resources() / "ui/icon.png", EncodePng(3, 2, pixels));
    for (const char* path : {"ui/icon", "ui/icon.png"}) {
        SCOPED_TRACE(path);
        auto tex = GameTools::Tools::ResourcesLoadTexture(path);
        ASSERT_NE(tex, nullptr);
        EXPECT_EQ(tex->width, 3);
        EXPECT_EQ(tex->height, 2);
        EXPECT_EQ(std::vector<uint8_t>(tex->pixels.begin(), tex->pixels.end()), pixels);
        EXPECT_EQ(tex->GetPixel(1, 0), (Color{0, 1, 0, 1}));
    }

    // JPEG is lossy: a flat colour comes back close.
    std::vector<uint8_t> flat;
    for (int i = 0; i < 16 * 16; ++i) flat.insert(flat.end(), {200, 40, 90});
    std::string jpg;
    stbi_write_jpg_to_func(AppendBytes, &jpg, 16, 16, 3, flat.data(), 100);
    test::TempApp::Write(app.resources() / "photo.jpg", jpg);
    auto photo = GameTools::Tools::ResourcesLoadTexture("photo");
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->width, 16);
    EXPECT_EQ(photo->height, 16);
    EXPECT_NEAR(photo->pixels[0], 200, 3);
    EXPECT_NEAR(photo->pixels[1], 40, 3);
    EXPECT_NEAR(photo->pixels[2], 90, 3);
    EXPECT_EQ(photo->pixels[3], 255);

    // A missing image says what was looked for, and where.
    EXPECT_EQ(GameTools::Tools::ResourcesLoadTexture("ui/absent"), nullptr);
    EXPECT_EQ(errors, (std::vector<std::string>{"ResourcesLoadTexture: no image: looked for " +
                                                 (app.resources() / "ui/absent").string() +
                                                 ".png, .jpg, .jpeg, .PNG, .JPG or .JPEG"}));
    errors.clear();
    EXPECT_EQ(GameTools::Tools::ResourcesLoadTexture("../outside/icon"), nullptr);  // refused with a warning
    EXPECT_TRUE(errors.empty());

    test::TempApp::Write(app.resources() / "broken.png", "not an image at all");
    EXPECT_EQ(GameTools::Tools::ResourcesLoadTexture("broken"), nullptr);
    EXPECT_EQ(errors.size(), 1u);

    // A header that claims a huge image is refused before anything is allocated.
    std::string huge = EncodePng(1, 1, {1, 2, 3, 4});
    huge[16] = huge[17] = 0x7F;  // IHDR width, big-endian: about 2.1e9
    test::TempApp::Write(app.resources() / "huge.png", huge);
    EXPECT_EQ(GameTools::Tools::ResourcesLoadTexture("huge"), nullptr);
    EXPECT_EQ(errors.size(), 2u);
}
