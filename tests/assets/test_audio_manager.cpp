// The audio manager: units lent and taken over, volumes and the mute rules, the loaders, end
// detection at any frame rate, and units whose source or clip went missing.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "assets/AudioManager.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Scene.h"
#include "engine/audio/Audio.h"
#include "support/Sounds.h"
#include "support/TempApp.h"

using namespace vell;
using Unit = AudioManager::AudioUnit;

namespace {

class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::SetStderr(false);
        engine::Log::SetMainThread();
        engine::Loop::Get().Reset();
        engine::Loop::Get().UseManualClock(1.0 / 60);
        engine::Audio::Get().SetOutputKind(engine::AudioOutputKind::Null);
        logId = engine::Log::Subscribe([this](const std::string& text, const std::string&, engine::LogType type) {
            if (type == engine::LogType::Error || type == engine::LogType::Exception) errors.push_back(text);
        });
        Clip("Beep", 0.5);
    }
    void TearDown() override {
        engine::Log::Unsubscribe(logId);
        engine::Loop::Get().Reset();
    }
    // A manager of the test's own: the service's end would last for the whole process.
    AudioManager* Manager() {
        auto* m = engine::GameObject::Create("Sounds")->AddComponent<AudioManager>();
        m->InitAudio();
        return m;
    }
    void Clip(const std::string& name, double seconds) {
        test::TempApp::Write(app.resources() / (name + ".wav"), test::Wav(8000, 1, test::Sine(8000, seconds)));
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::Loop::Get().Frame();
    }
    static bool Playing(const Unit* u) { return u->source && u->source->isPlaying(); }

    test::TempApp app;
    std::vector<std::string> errors;
    int logId = 0;
};

}  // namespace

TEST_F(AudioManagerTest, TheServiceAndItsUnits) {
    AudioManager* m = AudioManager::Inst();
    ASSERT_TRUE(m);
    EXPECT_EQ(AudioManager::Inst(), m);
    EXPECT_EQ(m->gameObject()->name(), "[Inst - AudioManager]");
    EXPECT_TRUE(m->playingAudios.empty() && m->audios.empty() && !m->_audioMusic) << "Inst does not init";

    m->InitAudio();
    ASSERT_TRUE(m->_audioMusic);
    EXPECT_TRUE(m->_audioMusic->isBgm);
    std::vector<std::string> children;
    for (int i = 0; i < m->transform().childCount(); ++i)
        children.push_back(m->transform().GetChild(i)->gameObject()->name());
    EXPECT_EQ(children, (std::vector<std::string>{"BGM", "Sound1", "Sound2", "Sound3", "Sound4", "Sound5", "Sound6"}));
    m->InitAudio();
    EXPECT_EQ(m->audios.size(), 12u) << "a second call adds six more";
    EXPECT_EQ(m->transform().childCount(), 13);
}

TEST_F(AudioManagerTest, TheSeventhSoundTakesOverTheHeadUnit) {
    AudioManager* m = Manager();
    std::vector<Unit*> got;
    bool headWasPlaying = true;
    auto load = [&](Unit* u) {
        if (got.size() == 6) headWasPlaying = Playing(u);
        got.push_back(u);
        engine::AudioSource* s = u->source.Get();
        s->SetClip(engine::Resources::LoadAudioClip("Beep"));
        u->loadDone = true;
        u->Play();
    };
    for (int i = 0; i < 7; ++i) m->LoadSound("Beep", load);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[6], got[0]);
    EXPECT_FALSE(headWasPlaying) << "its source was stopped before the loader";
    EXPECT_EQ(m->playingAudios.size(), 6u);
    EXPECT_EQ(m->playingAudios.front().get(), got[0]) << "it keeps its place";
    EXPECT_TRUE(m->audios.empty());
}

TEST_F(AudioManagerTest, VolumesClampAndZeroPausesWhatPlays) {
    AudioManager* m = Manager();
    m->LoadSound("Beep", nullptr);  // built in: plays
    Unit* played = m->playingAudios.back().get();
    m->LoadSound("Beep", [](Unit* u) {  // lent and loaded, never started
        u->source->SetClip(engine::Resources::LoadAudioClip("Beep"));
        u->loadDone = true;
    });
    Unit* idle = m->playingAudios.back().get();
    ASSERT_TRUE(Playing(played));

    struct Step {
        float write;
        float stored;
    };
    for (const Step& s : {Step{1.5f, 1.0f}, Step{-0.2f, 0.0f}}) {
        m->SetSoundVoice(s.write);
        EXPECT_EQ(m->SoundVoice(), s.stored);
    }
    EXPECT_TRUE(played->pause && idle->pause);
    EXPECT_FALSE(Playing(played));
    m->SetSoundVoice(0.5f);
    EXPECT_TRUE(Playing(played));
    EXPECT_FALSE(played->pause);
    EXPECT_EQ(played->source->volume(), 0.5f);
    EXPECT_FALSE(Playing(idle)) << "a unit that had not played is not started";

    // Writing 0 twice pauses once: what started in between keeps playing (at volume 0).
    m->SetSoundVoice(0);
    played->Play();
    m->SetSoundVoice(0);
    EXPECT_TRUE(Playing(played));
    EXPECT_EQ(played->source->volume(), 0.0f);
    m->SetSoundVoice(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(m->SoundVoice(), 0.0f);

    // Music has a volume of its own; a stopped music unit is not brought back.
    m->SetSoundVoice(0.8f);
    m->LoadMusic("Beep", nullptr);
    Unit* music = m->_audioMusic.get();
    ASSERT_TRUE(Playing(music));
    m->SetMusicVoice(0.3f);
    EXPECT_EQ(music->source->volume(), 0.3f);
    EXPECT_EQ(played->source->volume(), 0.8f);
    m->SetMusicVoice(0);
    EXPECT_FALSE(Playing(music));
    m->StopBGMMusic();
    m->SetMusicVoice(1);
    EXPECT_FALSE(Playing(music));
    EXPECT_FALSE(music->playing);
}

TEST_F(AudioManagerTest, ASoundEndsAfterItsLengthAtAnyFrameRate) {
    for (double fps : {30.0, 60.0, 144.0}) {
        SCOPED_TRACE(fps);
        engine::Loop::Get().Reset();
        engine::Loop::Get().UseManualClock(1.0 / fps);
        AudioManager* m = Manager();
        int ends = 0;
        m->playAudioEnd = [&](Unit* u) {
            ++ends;
            EXPECT_TRUE(u->playEnd);
        };
        m->LoadSound("Beep", nullptr);
        int frames = 0;
        while (ends == 0 && frames < 1000) {
            engine::Loop::Get().Frame();
            ++frames;
        }
        EXPECT_NEAR(frames / fps, 0.5, 1.0 / fps + 1e-9);
        EXPECT_EQ(m->audios.size(), 6u) << "back in the free queue";
    }

    // A looping sound never ends; its count starts over at every length.
    AudioManager* m = Manager();
    int ends = 0;
    m->playAudioEnd = [&](Unit*) { ++ends; };
    m->LoadSound("Beep", [](Unit* u) {
        u->isLoop = true;
        u->source->SetClip(engine::Resources::LoadAudioClip("Beep"));
        u->Play();
    });
    Unit* u = m->playingAudios.back().get();
    Frames(150);  // 2.5 s
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(Playing(u));
    EXPECT_LT(u->playTime, 0.5f);
}

TEST_F(AudioManagerTest, LoadersInOrderAndTheBuiltInOne) {
    AudioManager* m = Manager();
    std::vector<std::string> used;
    m->loadAuido = [&](Unit* u) { used.push_back("loadAuido " + u->url); };
    m->LoadSound("a", [&](Unit* u) { used.push_back("call " + u->url); });
    m->LoadSound("b", nullptr);
    m->loadAuido = nullptr;
    m->LoadSound("Beep", nullptr);
    EXPECT_EQ(used, (std::vector<std::string>{"call a", "loadAuido b"}));
    Unit* beep = m->playingAudios.back().get();
    EXPECT_TRUE(beep->loadDone);
    EXPECT_TRUE(Playing(beep));

    std::vector<std::string> reported;
    m->error = [&](Unit* u, const std::string& text) { reported.push_back(u->url + ": " + text); };
    m->LoadSound("NoSuchClip", nullptr);
    EXPECT_EQ(reported, std::vector<std::string>{"NoSuchClip: 资源加载错误"});
    // The log says which files were looked for.
    EXPECT_EQ(errors, std::vector<std::string>{"资源加载错误: no clip: looked for " +
                                               (app.resources() / "NoSuchClip").string() +
                                               ".wav, .ogg, .mp3 or .flac"});
    EXPECT_EQ(m->playingAudios.size(), 3u) << "the unit went back";

    // isLoop stays with a unit across uses.
    m->StopAllSound();
    EXPECT_TRUE(m->playingAudios.empty());
    m->LoadSound("x", [](Unit* u) { u->isLoop = true; });
    Unit* looped = m->playingAudios.back().get();
    looped->Stop();
    Unit* again = nullptr;
    for (int i = 0; i < 6; ++i) m->LoadSound("y", [&](Unit* u) { again = u; });
    EXPECT_EQ(again, looped);
    EXPECT_TRUE(again->isLoop);
}

TEST_F(AudioManagerTest, StopSoundStopsOnlyLentSoundUnits) {
    AudioManager* m = Manager();
    m->LoadMusic("Beep", nullptr);
    Unit* free = m->audios.front().get();
    m->StopSound(m->_audioMusic.get());
    m->StopSound(free);
    m->StopSound(nullptr);
    EXPECT_TRUE(Playing(m->_audioMusic.get()));
    EXPECT_EQ(m->audios.size(), 6u);
    m->LoadSound("Beep", nullptr);
    m->StopSound(m->playingAudios.back().get());
    EXPECT_TRUE(m->playingAudios.empty());
}

TEST_F(AudioManagerTest, BeforeInitAudioNothingCrashes) {
    auto* m = engine::GameObject::Create("Sounds")->AddComponent<AudioManager>();
    bool called = false;
    m->loadAuido = [&](Unit*) { called = true; };
    m->SetMusicVoice(0.25f);
    EXPECT_EQ(m->MusicVoice(), 0.25f);
    m->LoadSound("Beep", nullptr);
    m->LoadMusic("Beep", nullptr);
    m->StopBGMMusic();
    m->StopAllSound();
    EXPECT_FALSE(called);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("before InitAudio"), std::string::npos);
}

TEST_F(AudioManagerTest, UnitsWhoseSourceOrClipWentMissing) {
    AudioManager* m = Manager();
    std::vector<std::string> reported;
    m->error = [&](Unit*, const std::string& text) { reported.push_back(text); };
    int ends = 0;
    m->playAudioEnd = [&](Unit*) { ++ends; };

    m->LoadSound("Beep", nullptr);
    Unit* u = m->playingAudios.back().get();
    engine::GameObject::DestroyImmediate(u->source->gameObject());
    Frames(1);
    EXPECT_EQ(reported, std::vector<std::string>{"资源错误"});
    EXPECT_TRUE(m->playingAudios.empty());
    // The free unit without a source gets a new object when it is next lent (it is last in line).
    Unit* lent = nullptr;
    for (int i = 0; i < 6; ++i) m->LoadSound("Beep", [&](Unit* x) { lent = x; });
    EXPECT_EQ(lent, u);
    ASSERT_TRUE(u->source);
    EXPECT_EQ(u->source->gameObject()->name(), "Sound7");
    m->StopAllSound();

    // A script may set the source to nothing; every operation copes.
    m->LoadSound("Beep", [](Unit* x) { x->source = nullptr; x->Play(); x->SetPause(); x->SetVolume(); });
    m->SetSoundVoice(0);
    m->SetSoundVoice(1);
    Frames(1);
    EXPECT_EQ(reported.size(), 2u);

    // Marked playing without a clip: it ends at the next check, reported unless it loops.
    m->LoadSound("x", [](Unit* x) { x->source->SetClip(nullptr); x->Play(); });
    m->LoadSound("y", [](Unit* x) { x->source->SetClip(nullptr); x->isLoop = true; x->Play(); });
    Frames(1);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(m->playingAudios.empty());
}

TEST_F(AudioManagerTest, EndCallbacksMayChangeTheLentUnits) {
    AudioManager* m = Manager();
    Clip("Short", 0.05);
    int ends = 0;
    m->playAudioEnd = [&](Unit*) {
        if (++ends == 1) throw std::runtime_error("end callback broke");
        m->StopAllSound();
        m->LoadSound("Beep", nullptr);
    };
    for (int i = 0; i < 4; ++i) m->LoadSound("Short", nullptr);
    Frames(5);
    EXPECT_EQ(ends, 2) << "the second callback stopped the other two before their turn";
    EXPECT_EQ(m->playingAudios.size(), 1u);
    bool logged = false;
    for (const auto& e : errors) logged = logged || e.find("end callback broke") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(AudioManagerTest, PlayStartsOverWhileTheVolumeComingBackResumes) {
    // A 0.5 s clip paused after 0.25 s at 60 frames a second.
    struct Case {
        const char* name;
        bool replay;       // Play() again, rather than the sound volume back from 0
        double resumedAt;  // seconds into the clip once it plays again
        int framesLeft;    // until playAudioEnd
    };
    for (const Case& c : {Case{"Play", true, 0.0, 30}, Case{"volume back", false, 0.25, 15}}) {
        SCOPED_TRACE(c.name);
        AudioManager* m = Manager();
        int ends = 0;
        m->playAudioEnd = [&](Unit*) { ++ends; };
        m->LoadSound("Beep", nullptr);
        Unit* u = m->playingAudios.back().get();
        Frames(15);
        if (c.replay) {
            u->SetPause();
            Frames(10);
            u->Play();
        } else {
            m->SetSoundVoice(0);
            Frames(10);
            m->SetSoundVoice(1);
        }
        EXPECT_NEAR(u->source->time(), c.resumedAt, 1e-3);
        int frames = 0;
        bool heardToTheEnd = true;  // the source still sounds in every frame before the end
        while (ends == 0 && frames < 100) {
            heardToTheEnd = heardToTheEnd && Playing(u);
            engine::Loop::Get().Frame();
            ++frames;
        }
        EXPECT_EQ(ends, 1);
        EXPECT_NEAR(frames, c.framesLeft, 1);
        EXPECT_TRUE(heardToTheEnd);
        engine::GameObject::DestroyImmediate(m->gameObject());
    }
}
