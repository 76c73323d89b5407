// Sound in the engine: clips decoded from the formats the system's libraries read, our mixer,
// sources played through the null output on the frame clock, and the SDL output.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/AssetBundle.h"
#include "engine/Folders.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/ReadFile.h"
#include "engine/audio/Audio.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/null/NullOutput.h"
#include "support/BundleFiles.h"
#include "support/Sounds.h"
#include "support/TempApp.h"

using namespace engine;
namespace fs = std::filesystem;
using vell::test::Sine;

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
// With this undefined, the #if in the last test reads the name as 0 and the leak check drops out,
// so builds without the sanitizer still compile.
#define VELL_LEAK_CHECK 1
#endif

namespace {

// Builds clip data directly, without the decoder. The data is interleaved, so its length should be
// a multiple of channels: four floats are four frames in mono but two in stereo.
std::shared_ptr<const ClipSamples> Samples(std::vector<float> data, int channels, int rate) {
    auto s = std::make_shared<ClipSamples>();
    s->data = std::move(data);
    s->channels = channels;
    s->frequency = rate;
    return s;
}

// The mix is interleaved stereo, two floats a frame: frame i has its left sample at out[2 * i] and
// its right at out[2 * i + 1]. Mixing moves the voices on, so the next call carries on where this
// one stopped.
std::vector<float> MixFrames(Mixer& m, size_t frames) {
    std::vector<float> out(2 * frames);
    m.Mix(out.data(), frames);
    return out;
}

// Loop, Audio and Log are process-wide, so SetUp puts them into a known state and TearDown undoes
// it. The clock moves by hand, 1/60 s a frame, and the null output follows it, which makes playing
// time exact and independent of the machine's speed.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetStderr(false);
        Log::SetMainThread();
        Loop::Get().Reset();
        Loop::Get().UseManualClock(1.0 / 60);
        // An output that is already open would outlive the change of kind in the tests that
        // follow. Starting closed also lets a test see that the first Play is what opens one.
        Audio::Get().CloseOutput();
        Audio::Get().SetOutputKind(AudioOutputKind::Null);
        // The callback holds this, so it has to be unsubscribed in TearDown before the fixture
        // goes. Both errors and warnings land in problems, in the order they are logged.
        logId = Log::Subscribe([this](const std::string& text, const std::string&, LogType type) {
            if (type == LogType::Error || type == LogType::Warning) problems.push_back(text);
        });
    }
    void TearDown() override {
        Log::Unsubscribe(logId);
        Loop::Get().Reset();
        Audio::Get().CloseOutput();
    }
    // At 48 kHz one step of the manual clock is 48000 / 60 = 800 sample frames of sound.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Loop::Get().Frame();
    }

    vell::test::TempApp app;
    std::vector<std::string> problems;
    int logId = 0;
};

}  // namespace

TEST_F(AudioTest, DecodesTheFormatsTheSystemReads) {
    struct Case {
        const char* what;
        int format;
        int rate;
        int channels;
        double tolerance;  // seconds: lossy codecs pad
    };
    const std::vector<Case> cases = {
        {"wav 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1e-4},
        {"wav float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 1e-4},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 2, 1e-4},
        {"ogg vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 0.01},
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = vell::test::Encode(c.format, c.rate, c.channels, Sine(c.rate, 0.5, 440, c.channels));
        auto clip = AudioClip::Decode("tone", bytes);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->name, "tone");
        EXPECT_EQ(clip->channels(), c.channels);
        EXPECT_EQ(clip->frequency(), c.rate);
        EXPECT_NEAR(clip->length(), 0.5, c.tolerance);
        // Half amplitude has to come back from integer, float and lossy formats alike, which shows
        // that decoding brings them to one scale. The 0.06 leaves room for what the lossy codecs
        // change.
        float peak = 0;
        for (float v : clip->samples()->data) peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(peak, 0.5, 0.06);
    }

    // Four channels fold into two: even ones left, odd ones right.
    std::vector<float> quad;
    // Folding averages instead of adding: left is (0.2 + 0.6) / 2 = 0.4 and right is (0.4 + 0.0) /
    // 2 = 0.2. A plain sum would give 0.8 on the left.
    for (int f = 0; f < 100; ++f) quad.insert(quad.end(), {0.2f, 0.4f, 0.6f, 0.0f});
    auto folded = AudioClip::Decode("quad", vell::test::Wav(8000, 4, quad));
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->channels(), 2);
    EXPECT_NEAR(folded->samples()->data[0], 0.4f, 1e-6);
    EXPECT_NEAR(folded->samples()->data[1], 0.2f, 1e-6);

    // Checked before the two bad inputs, since the count of two below stands for exactly one line
    // from each of them.
    EXPECT_TRUE(problems.empty());
    EXPECT_FALSE(AudioClip::Decode("noise", "this is not a sound file at all"));
    EXPECT_FALSE(AudioClip::Decode("empty", ""));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("AudioClip noise: not a sound file"), std::string::npos);
}

// Decoded clips alive at once share one budget, whatever their format: a small compressed clip
// can decode to far more than it is. A clip gives its share back when it goes.
TEST_F(AudioTest, DecodedClipsShareOneSampleBudget) {
    MemoryBudget& budget = AudioClip::SampleBudget();
    const uint64_t limit = budget.Limit();
    // Puts the limit back when the test function is left, also when a failed ASSERT returns early.
    // Without it the small limit would stay for later tests in the same process.
    struct Restore {
        MemoryBudget& b;
        uint64_t limit;
        ~Restore() { b.SetLimit(limit); }
    } restore{budget, limit};
    // The limit is set on top of what is already taken, so clips alive elsewhere do not change the
    // outcome. One clip decodes to 2 * 44100 * 2 floats, 705600 bytes; two would need 1411200,
    // more than the 1048576 allowed.
    for (int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_OGG | SF_FORMAT_VORBIS}) {
        SCOPED_TRACE(format);
        problems.clear();
        // Two seconds of 44.1 kHz stereo decode to about 700 KB: one fits in 1 MiB, two do not.
        budget.SetLimit(budget.Taken() + (uint64_t{1} << 20));
        const std::string bytes = vell::test::Encode(format, 44100, 2, Sine(44100, 2.0, 440, 2));
        auto first = AudioClip::Decode("first", bytes);
        ASSERT_TRUE(first);
        EXPECT_FALSE(AudioClip::Decode("second", bytes));
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("AudioClip second: decoded, it would pass the sound budget"), std::string::npos)
            << problems[0];
        // This was the last holder, so the samples go and their share with them, leaving room for
        // a third clip of the same size.
        first.reset();
        EXPECT_TRUE(AudioClip::Decode("third", bytes)) << "the first clip's share came back";
    }
}

TEST_F(AudioTest, MixerSumsVoicesAtTheOutputRate) {
    Mixer m(8);
    const auto mono = Samples({0.1f, 0.2f, 0.3f, 0.4f}, 1, 8);
    const auto stereo = Samples({0.5f, -0.5f, 0.5f, -0.5f}, 2, 8);
    const int a = m.CreateVoice();
    const int b = m.CreateVoice();
    m.Play(a, mono, false, 0.5f);
    m.Play(b, stereo, false, 1.0f);
    auto out = MixFrames(m, 3);
    // Voice a at half volume gives 0.05, 0.1, 0.15 on both sides, and b gives 0.5 left and -0.5
    // right for two frames. So frame 0 is 0.55 and -0.45, frame 1 is 0.6 and -0.4, and frame 2 is
    // a alone.
    const std::vector<float> want = {0.55f, -0.45f, 0.6f, -0.4f, 0.15f, 0.15f};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(out[i], want[i], 1e-6) << i;
    EXPECT_FALSE(m.IsPlaying(b)) << "two frames, played out";
    EXPECT_TRUE(m.IsPlaying(a));
    // The fourth and last sample of a comes first, 0.4 * 0.5 = 0.2, then silence.
    out = MixFrames(m, 2);
    EXPECT_NEAR(out[0], 0.2f, 1e-6);
    EXPECT_NEAR(out[2], 0.0f, 1e-6) << "nothing after the end";
    EXPECT_FALSE(m.IsPlaying(a));

    // Looping wraps; pausing holds the place; the sum is clamped.
    m.Play(a, mono, true, 1.0f);
    // Six frames over a loop of four read 0.1, 0.2, 0.3, 0.4, 0.1, 0.2. Frames 4 and 5, at out[8]
    // and out[10], show the wrap; the next sample due is 0.3, which is what must come after the
    // pause.
    out = MixFrames(m, 6);
    EXPECT_NEAR(out[8], 0.1f, 1e-6);
    EXPECT_NEAR(out[10], 0.2f, 1e-6);
    m.SetPaused(a, true);
    out = MixFrames(m, 2);
    EXPECT_EQ(out[0], 0.0f);
    m.SetPaused(a, false);
    out = MixFrames(m, 1);
    EXPECT_NEAR(out[0], 0.3f, 1e-6);
    const auto loud = Samples({0.9f, 0.9f}, 1, 8);
    // Play on a voice in use replaces its sound, so the loop in a ends here. The two voices add up
    // to 1.8, which is clamped to 1.
    m.Play(a, loud, false, 1);
    m.Play(b, loud, false, 1);
    out = MixFrames(m, 1);
    EXPECT_EQ(out[0], 1.0f);

    // A clip at half the rate lasts twice as many output frames, interpolated between samples.
    const auto slow = Samples({0.0f, 1.0f, 0.0f}, 1, 4);
    m.Play(a, slow, false, 1);
    // One frame of the loud clip is still due on b and would add to the ramp checked next. Voice a
    // needs no Stop, because Play has already replaced its clip.
    m.Stop(b);
    out = MixFrames(m, 7);
    // Output frame i reads the clip at position i / 2, so odd frames fall halfway between two
    // samples. Three samples last six output frames; the seventh one mixed lies past the end.
    const std::vector<float> ramp = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f};
    for (size_t i = 0; i < ramp.size(); ++i) EXPECT_NEAR(out[2 * i], ramp[i], 1e-6) << i;
    EXPECT_FALSE(m.IsPlaying(a));
    m.DestroyVoice(a);
    m.DestroyVoice(b);
    EXPECT_EQ(m.VoiceCount(), 0);
}

TEST_F(AudioTest, SourcePlaysThroughTheNullOutputOnTheFrameClock) {
    auto clip = AudioClip::Decode("tone", vell::test::Wav(48000, 1, Sine(48000, 0.5)));
    ASSERT_TRUE(clip);
    auto* src = GameObject::Create("Speaker")->AddComponent<AudioSource>();
    src->SetClip(clip);
    EXPECT_FALSE(Audio::Get().OutputOpen()) << "nothing opens before the first sound";
    src->Play();
    ASSERT_TRUE(Audio::Get().Null());
    // Capture has to begin before the first frame runs, so that index 0 of the capture is the
    // clip's first sample.
    Audio::Get().Null()->StartCapture(48000);
    EXPECT_TRUE(src->isPlaying());

    Frames(15);  // 0.25 s
    EXPECT_TRUE(src->isPlaying());
    src->Pause();
    EXPECT_FALSE(src->isPlaying());
    Frames(6);
    // Because the volume ends up at 1, the part after the pause can be compared with the clip's
    // samples as they are.
    src->SetVolume(2.0f);  // clamped
    EXPECT_EQ(src->volume(), 1.0f);
    src->Play();  // resumes where it paused
    // After 15 frames, 12000 of the 24000 samples are left, another 15 frames' worth. The
    // sixteenth goes past the end.
    Frames(16);
    EXPECT_FALSE(src->isPlaying()) << "0.5 s of sound, played out";

    const auto& cap = Audio::Get().Null()->Captured();
    const auto& want = clip->samples()->data;
    ASSERT_GE(cap.size(), 2 * want.size());
    // The captured sound is the clip, with the paused frames as silence in the middle.
    const size_t before = 12000, paused = 4800;  // 800 frames a frame at 60 fps
    for (size_t i = 0; i < before; i += 997) EXPECT_NEAR(cap[2 * i], want[i], 1e-6) << i;
    for (size_t i = before; i < before + paused; i += 997) EXPECT_EQ(cap[2 * i], 0.0f) << i;
    // From the pause on, clip sample i comes out 4800 frames later, the six paused frames of 800.
    // The + 1 looks at the right channel this time, since a mono clip has to reach both sides.
    for (size_t i = before; i < want.size(); i += 997) EXPECT_NEAR(cap[2 * (i + paused) + 1], want[i], 1e-6) << i;

    src->SetClip(nullptr);
    src->Play();
    EXPECT_FALSE(src->isPlaying()) << "no clip, no sound";
}

TEST_F(AudioTest, AVoiceKeepsPlayingWhenItsBundleIsUnloaded) {
    vell::test::WriteBundle(app.root() / "sfx", "sfx", {{"tone.wav", vell::test::Wav(48000, 1, Sine(48000, 0.3))}});
    auto bundle = AssetBundle::LoadFromFile((app.root() / "sfx").string());
    ASSERT_TRUE(bundle);
    auto* clip = bundle->LoadAsset<AudioClip>("tone");
    ASSERT_TRUE(clip);
    // A copy, because the clip is destroyed with its bundle before the comparison is made.
    const std::vector<float> want = clip->samples()->data;
    auto* src = GameObject::Create("Speaker")->AddComponent<AudioSource>();
    // LoadAsset returns a plain pointer, while the source takes shared ownership. SharedSelf gives
    // that, so the clip object stays valid for the source after the bundle is gone, though marked
    // destroyed.
    src->SetClip(std::static_pointer_cast<AudioClip>(clip->SharedSelf()));
    src->Play();
    Audio::Get().Null()->StartCapture(48000);
    Frames(3);
    // Only 3 * 800 = 2400 of the 14400 samples have played by now, so the rest of the capture has
    // to come from samples the voice itself keeps alive.
    bundle->Unload();
    bundle.reset();
    Frames(30);
    EXPECT_FALSE(src->isPlaying());
    const auto& cap = Audio::Get().Null()->Captured();
    ASSERT_GE(cap.size(), 2 * want.size());
    for (size_t i = 0; i < want.size(); i += 331) EXPECT_NEAR(cap[2 * i], want[i], 1e-6) << i;
    src->Play();
    EXPECT_FALSE(src->isPlaying()) << "a destroyed clip does not start again";
}

TEST_F(AudioTest, ClipsPackedWithTheApplicationAreKeptWhileUsed) {
    vell::test::TempApp::Write(app.resources() / "Click.flac",
                               vell::test::Encode(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, Sine(8000, 0.1)));
    auto a = Resources::LoadAudioClip("Click");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "Click");
    // While a holder is left, loading the same name gives the same object and not a second decode.
    EXPECT_EQ(Resources::LoadAudioClip("Click"), a);
    EXPECT_FALSE(Resources::LoadAudioClip("Missing"));
    // Dropping the last holder makes the clip unused, so the unload may take it. The load after
    // that has to give a live clip, not the one just destroyed.
    a.reset();
    Resources::UnloadUnusedAssets();
    auto again = Resources::LoadAudioClip("Click");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->IsDestroyed());
}

// SDL's disk driver writes what the device would play into a file.
TEST_F(AudioTest, DeviceOutputPlaysThroughSdl) {
    const fs::path out = app.root() / "device.raw";
    // SDL reads these variables when its audio starts, which the first Play causes, so they have
    // to be set before it. The short delay lets the disk driver write faster than real time.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    Audio::Get().SetOutputKind(AudioOutputKind::Device);
    auto clip = AudioClip::Decode("tone", vell::test::Wav(48000, 2, Sine(48000, 0.2, 440, 2)));
    auto* src = GameObject::Create("Speaker")->AddComponent<AudioSource>();
    src->SetClip(clip);
    src->Play();
    ASSERT_TRUE(Audio::Get().OutputOpen());
    EXPECT_EQ(Audio::Get().Null(), nullptr);
    EXPECT_TRUE(problems.empty()) << problems.front();
    // No frames are run here: the device pulls the mix by itself. The wait ends as soon as the
    // source stops, or after 400 * 5 ms = 2 s.
    for (int i = 0; i < 400 && src->isPlaying(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(src->isPlaying()) << "the device's clock played it out";
    // Closing comes before reading, so that the file is complete and nothing is still writing to
    // it.
    Audio::Get().CloseOutput();

    std::string error;
    auto raw = ReadFileCapped(out, 1 << 26, error);
    ASSERT_TRUE(raw) << error;
    // The file holds bare floats without a header. It may be longer than the clip's 19200 floats,
    // since silence around the sound is written too, hence the GE below.
    const auto* f = reinterpret_cast<const float*>(raw->data());
    const size_t n = raw->size() / sizeof(float);
    float peak = 0;
    for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(f[i]));
    EXPECT_GE(n, clip->samples()->data.size());
    EXPECT_NEAR(peak, 0.5f, 0.01f);

    // No device: one line, and the sound plays silently through the null output.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // The output was closed above, so the next Play opens one anew and meets the changed driver
    // name.
    problems.clear();
    src->Play();
    EXPECT_TRUE(Audio::Get().Null());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("sounds play silently"), std::string::npos);
    EXPECT_TRUE(src->isPlaying());
}

// Damaged Ogg Vorbis clips, made from a good one: cut short, bytes flipped, behind an ID3 tag,
// and as the damaged second link of a chained stream. Each fails or decodes no more than the
// good clip, and none leaves memory behind (the sanitizer build checks).
TEST_F(AudioTest, DamagedOggVorbisClipsFailAndCostNothing) {
    const std::string good = vell::test::Encode(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 2, Sine(22050, 0.3, 440, 2));
    const std::string link = vell::test::Encode(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 1, Sine(8000, 0.2));
    // The length is given because the literal holds NUL bytes, which would end it early. The last
    // header byte is the tag's size, ten, and matches the ten zero bytes that follow.
    const std::string id3 = std::string("ID3\x04\0\0\0\0\0\x0a", 10) + std::string(10, '\0');
    // Takes the string by value, so the good clip stays whole. XOR with a value other than zero is
    // sure to change the byte.
    auto flipped = [](std::string s, size_t at) {
        s[at] = static_cast<char>(s[at] ^ 0x5a);
        return s;
    };

    // Cut inside the first page or the headers: no sound at all.
    std::vector<std::string> headless;
    for (size_t cut : {4, 27, 58, 100, 1000}) headless.push_back(good.substr(0, cut));
    headless.push_back(id3 + good.substr(0, 100));
    for (const std::string& bytes : headless) {
        problems.clear();
        EXPECT_FALSE(AudioClip::Decode("bad", bytes)) << bytes.size();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find("AudioClip bad: "), std::string::npos) << problems[0];
    }

    std::vector<std::string> damaged;
    for (size_t at = 0; at < good.size(); at += 61) {
        damaged.push_back(flipped(good, at));
        damaged.push_back(id3 + flipped(good, at));
    }
    // The first round adds an empty link, which leaves the good clip alone; the checks below hold
    // for that too.
    for (size_t at = 0; at < link.size(); at += 67) {
        damaged.push_back(good + link.substr(0, at));
        damaged.push_back(good + flipped(link, at));
    }
    for (const std::string& bytes : damaged) {
        problems.clear();
        if (auto clip = AudioClip::Decode("bad", bytes)) {
            // The good clip is 0.3 s long. A second link played after it would bring the length to
            // about 0.5 s and fail here.
            EXPECT_LE(clip->length(), 0.31f);
            EXPECT_LE(clip->channels(), 2);
        } else {
            EXPECT_EQ(problems.size(), 1u);
        }
    }
#if VELL_LEAK_CHECK
    // This form of the check reports leaks through its result and lets the process go on, so a
    // leak fails the test instead of ending the run.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "failed clips left memory behind";
#endif

    // The good clip behind a tag, and followed by a link of another format, is the good clip.
    for (const std::string& bytes : {id3 + good, good + link}) {
        // The added link is 8000 Hz mono and 0.2 s long, so a rate of 22050 and a length of 0.3 s
        // show that decoding stops after the first link.
        auto clip = AudioClip::Decode("good", bytes);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->frequency(), 22050);
        EXPECT_NEAR(clip->length(), 0.3, 0.01);
    }
}
