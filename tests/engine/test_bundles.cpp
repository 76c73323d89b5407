// Bundle files and asset bundles: the archive format and its caps, assets by kind, synchronous
// and background loads on the worker pool, unloading.

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/AssetBundle.h"
#include "engine/Font.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/ReadFile.h"
#include "engine/Texture.h"
#include "engine/WorkerPool.h"
#include "engine/audio/AudioClip.h"
#include "support/BundleFiles.h"
#include "support/Sounds.h"
#include "support/TempApp.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Makes an RGBA image with all bytes 200, encoded in memory: the writer hands its output to the
// callback, which appends it to out through ctx. The even content packs small, and w and h have to
// be above zero.
std::string Png(int w, int h) {
    std::vector<unsigned char> px(static_cast<size_t>(w * h * 4), 200);
    std::string out;
    stbi_write_png_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
                           &out, w, h, 4, px.data(), w * 4);
    return out;
}

// Dereferences the result unchecked, so the file has to exist and stay within the 1 GiB cap. It is
// meant for files a test has just written and for the font.
std::string ReadAllBytes(const fs::path& p) {
    std::string error;
    return *ReadFileCapped(p, 1 << 30, error);
}

void WriteAllBytes(const fs::path& p, const std::string& bytes) { vell::test::TempApp::Write(p, bytes); }

// Runs frames on the manual clock, where a frame waits for posted loads, unless a test holds the
// workers or changes to the real clock. Only errors are collected, so a test can count one line
// for each failed load.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetStderr(false);
        Log::SetMainThread();
        Loop::Get().Reset();
        Loop::Get().UseManualClock();
        logId = Log::Subscribe([this](const std::string& text, const std::string&, LogType type) {
            if (type == LogType::Error) errors.push_back(text);
        });
        dir = app.root() / "bundles";
    }
    // Limits, budgets and the hold on the workers are process-wide. Undoing them here and not in
    // the tests means a failed ASSERT, which returns early, does not leave them changed for the
    // next test.
    void TearDown() override {
        Log::Unsubscribe(logId);
        AssetBundle::SetLimits({});
        BundleMemory().SetLimit(kDefaultBundleMemory);
        Texture2D::PixelBudget().SetLimit(Texture2D::kDefaultPixelBudget);
        WorkerPool::Get().SetHeld(false);
    }

    // file is the name on disk and name is the one written inside the archive. They are separate
    // so that tests can tell which of the two is used.
    fs::path Make(const std::string& file, const std::string& name, std::vector<BundleEntry> entries) {
        vell::test::WriteBundle(dir / file, name, std::move(entries));
        return dir / file;
    }

    vell::test::TempApp app;
    fs::path dir;
    std::vector<std::string> errors;
    int logId = 0;
};

}  // namespace

TEST_F(BundleTest, AssetsByKindAndName) {
    const std::string wav = vell::test::Wav(8000, 1, vell::test::Sine(8000, 0.25));
    // The extension of an entry decides what kind of asset it becomes: png a texture, wav a clip,
    // ttf a font, and json, txt and bytes all text. An entry can be asked for by its stem or by
    // its full path.
    const fs::path file = Make("ui_shop", "ui/shop",
                               {{"icons/Sword.png", Png(3, 2)},
                                {"hit.wav", wav},
                                {"prices.json", "{\"sword\":3}"},
                                {"notes.txt", "first"},
                                {"more/notes.bytes", "second"},
                                {"fonts/Title.ttf", ReadAllBytes(VELL_UI_FONT)}});
    auto b = AssetBundle::LoadFromFile(file.string());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->name, "ui/shop");  // the archive says, not the file name
    EXPECT_EQ(b->GetAllAssetNames(),
              (std::vector<std::string>{"icons/Sword.png", "hit.wav", "prices.json", "notes.txt", "more/notes.bytes",
                                        "fonts/Title.ttf"}));

    auto* tex = b->LoadAsset<Texture2D>("Sword");
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->name, "Sword");
    EXPECT_EQ(tex->width, 3);
    EXPECT_EQ(tex->height, 2);
    // The path and the stem lead to the same entry, so the second load returns the object already
    // made and does not decode again.
    EXPECT_EQ(b->LoadAsset("icons/Sword.png"), tex) << "one object per entry";

    auto* clip = b->LoadAsset<AudioClip>("hit");
    ASSERT_TRUE(clip);
    EXPECT_NEAR(clip->length(), 0.25, 1e-3);

    auto* json = b->LoadAsset<TextAsset>("prices");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->text, "{\"sword\":3}");
    EXPECT_EQ(b->LoadAsset<TextAsset>("more/notes.bytes")->text, "second");
    auto* font = b->LoadAsset<Font>("Title");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->name, "Title");
    EXPECT_TRUE(font->Provides(20, U'A')) << "a face opens from the bundle's bytes";
    EXPECT_TRUE(errors.empty());

    // Two entries share the stem "notes": only their paths find them.
    EXPECT_EQ(b->LoadAsset("notes"), nullptr);
    EXPECT_EQ(b->LoadAsset("missing"), nullptr);
    // A failed load returns null and logs one line, so the order of errors follows the order of
    // the two calls above.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("several assets are named notes"), std::string::npos);
    EXPECT_NE(errors[1].find("no asset named missing"), std::string::npos);
    // This entry lies at the top of the archive, so its full path is just the file name. With the
    // extension given it is no longer ambiguous.
    EXPECT_EQ(b->LoadAsset<TextAsset>("notes.txt")->text, "first");
}

TEST_F(BundleTest, WritesTheSameBytesForTheSameInputAndEmptyBundles) {
    const fs::path a = Make("a", "a", {{"x.txt", "same"}, {"y.png", Png(1, 1)}});
    const std::string first = ReadAllBytes(a);
    // Another file name but the same bundle name and entries. Equal bytes mean that neither the
    // path nor the time of writing gets into the archive.
    const fs::path b = Make("b", "a", {{"x.txt", "same"}, {"y.png", Png(1, 1)}});
    EXPECT_EQ(ReadAllBytes(b), first);

    // A bundle that only gathers dependencies holds no entry, and still loads.
    auto empty = AssetBundle::LoadFromFile(Make("meta", "meta", {}).string());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->name, "meta");
    EXPECT_TRUE(empty->GetAllAssetNames().empty());
}

TEST_F(BundleTest, BadFilesLoadAsNoneWithOneLineNamingFileAndReason) {
    // The repeated letter makes 4004 bytes pack into very few, which the ratio case below needs.
    // The same archive, damaged or cut, also serves other cases.
    const std::string good = ReadAllBytes(Make("good", "good", {{"a.txt", std::string(4000, 'a') + "tail"}}));
    // Caps small enough for tiny files to break them. The ratio floor is lowered as well, because
    // entries up to the floor are let by without a ratio check, and the test entry has only 4004
    // bytes.
    BundleLimits tight;
    tight.maxEntries = 2;
    tight.maxEntrySize = 1000;
    tight.maxTotalSize = 1500;
    tight.maxRatio = 20;
    tight.ratioFloor = 100;
    tight.maxFileSize = 4000;

    struct Case {
        const char* what;
        std::string bytes;
        BundleLimits limits;
        const char* reason;
    };
    std::string flipped = good;
    // The first match is the name in front of the entry's data, five characters long, so + 8 lands
    // beyond it. The directory at the end of the archive stays whole, so the archive still opens
    // and the error can name the entry.
    flipped[flipped.find("a.txt") + 8] ^= 0x55;  // inside the deflated data of the entry
    // Raises both size caps above the 4004 bytes of the good archive's entry. Otherwise a size cap
    // would refuse it first and the ratio would not be reached.
    BundleLimits small = tight;
    small.maxEntrySize = 5000;
    small.maxTotalSize = 5000;
    // The archives are written and read back while this table is built, before any case sets its
    // limits. Where a lambda makes the limits, one cap differs from the defaults, so that cap must
    // be the reason: two entries of 800 bytes pass singly but make 1600, over 1500. The last case
    // is no archive at all, yet the size is reported, so the size is checked before the content.
    const std::vector<Case> cases = {
        {"not a zip archive", "this is plain text, not an archive", {}, "not a readable zip archive"},
        {"empty file", "", {}, "not a zip archive (the file is empty)"},
        {"truncated", good.substr(0, good.size() / 2), {}, "not a readable zip archive"},
        {"damaged entry", flipped, {}, "entry a.txt"},
        {"too many entries", ReadAllBytes(Make("many", "m", {{"1", "a"}, {"2", "b"}, {"3", "c"}})), tight,
         "3 entries, more than 2"},
        {"entry too large", ReadAllBytes(Make("big", "b", {{"big.bin", std::string(1200, 'x')}})),
         [] { BundleLimits l; l.maxEntrySize = 1000; return l; }(), "inflates to 1200 bytes, more than 1000"},
        {"total too large", ReadAllBytes(Make("tot", "t", {{"1.txt", std::string(800, 'x')}, {"2.txt", std::string(800, 'y')}})),
         [] { BundleLimits l; l.maxTotalSize = 1500; return l; }(), "more than 1500 bytes"},
        {"inflates too much", good, small, "inflates more than 20 times"},
        {"file too large", std::string(5000, 'z'), tight, "larger than 4000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        const fs::path file = dir / "case";
        WriteAllBytes(file, c.bytes);
        AssetBundle::SetLimits(c.limits);
        EXPECT_FALSE(AssetBundle::LoadFromFile(file.string()));
        // Has to be an ASSERT: the lines below read errors[0], which does not exist if nothing was
        // logged.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(file.string()), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    }
    // Back to the defaults, so that the three failures below come from the paths and not from the
    // last case's caps.
    AssetBundle::SetLimits({});
    errors.clear();
    EXPECT_FALSE(AssetBundle::LoadFromFile((dir / "nothing-here").string()));
    EXPECT_FALSE(AssetBundle::LoadFromFile(dir.string()));
    // The explicit length keeps the NUL inside the string. As a C string this path would end after
    // the a and name another file, so it has to be refused before it is opened.
    EXPECT_FALSE(AssetBundle::LoadFromFile(std::string("a\0b", 3)));
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("cannot open"), std::string::npos);
    EXPECT_NE(errors[1].find("not a regular file"), std::string::npos);
    EXPECT_NE(errors[2].find("NUL"), std::string::npos);
}

TEST_F(BundleTest, UnloadDestroysTheBundleAndItsAssetsForEveryHolder) {
    auto b = AssetBundle::LoadFromFile(
        Make("b", "b", {{"hit.wav", vell::test::Wav(8000, 1, vell::test::Sine(8000, 0.1))}, {"t.txt", "x"}})
            .string());
    ASSERT_TRUE(b);
    auto* clip = b->LoadAsset<AudioClip>("hit");
    ASSERT_TRUE(clip);
    // Shared ownership keeps the object itself in memory after Unload, so its destroyed mark can
    // still be read.
    std::shared_ptr<AudioClip> held = std::static_pointer_cast<AudioClip>(clip->SharedSelf());
    // A Ref does not keep its asset alive. It turns false once the asset is gone, unlike the
    // shared pointer above.
    Ref<Asset> text(b->LoadAsset("t"));
    auto samples = held->samples();

    // Unload destroys the bundle's content but not the object b points to, so calling it
    // afterwards is allowed and LoadAsset answers null.
    b->Unload();
    EXPECT_TRUE(b->IsDestroyed());
    EXPECT_TRUE(held->IsDestroyed());
    EXPECT_FALSE(text) << "nothing else held the text: it is gone";
    EXPECT_EQ(b->LoadAsset("t"), nullptr);
    EXPECT_EQ(held->samples(), samples) << "a holder keeps the samples";
    // 8000 Hz for 0.1 s is 800 frames, all still readable through the shared samples.
    EXPECT_EQ(samples->frames(), 800u);
}

TEST_F(BundleTest, ManifestListsBundlesInOrderAndRefusesOtherShapes) {
    std::string error;
    auto m = AssetBundleManifest::Parse(vell::test::ManifestJson({{"ui", {"base"}}, {"base", {}}, {"all", {"base", "ui"}}}), error);
    ASSERT_TRUE(m);
    // The order is that of the manifest, neither sorted by name nor arranged by dependency: ui
    // comes before base although it depends on it.
    EXPECT_EQ(m->GetAllAssetBundles(), (std::vector<std::string>{"ui", "base", "all"}));
    EXPECT_EQ(m->GetAllDependencies("all"), (std::vector<std::string>{"base", "ui"}));
    // An unknown name gives an empty list, the same answer as for a bundle without dependencies.
    EXPECT_TRUE(m->GetAllDependencies("unknown").empty());
    // In order: an object instead of a list, an element that is no object, a missing name, a
    // dependency that is no string, dependencies that are no list, and text that is not JSON.
    for (const char* bad : {"{}", "[1]", "[{\"dependencies\":[]}]", "[{\"name\":\"a\",\"dependencies\":[1]}]",
                            "[{\"name\":\"a\",\"dependencies\":\"b\"}]", "not json"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(AssetBundleManifest::Parse(bad, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(BundleTest, BackgroundLoadIsDoneAtTheNextFrameStart) {
    // Held workers leave the queue alone, so the test decides when the load runs. The hold also
    // keeps the manual-clock frame from waiting for a job that nobody would run.
    WorkerPool::Get().SetHeld(true);
    const fs::path file = Make("b", "b", {{"t.txt", "hello"}});
    auto req = AssetBundle::LoadFromFileAsync(file.string());
    ASSERT_TRUE(req);
    Loop::Get().Frame();
    EXPECT_FALSE(req->isDone()) << "no worker ran it";

    // Runs the load on this thread in place of a worker. The result is ready after it, but the
    // request shows it only once the next frame starts, so code on the main thread does not see it
    // change in the middle of a frame.
    req->job()->RunHere();
    EXPECT_FALSE(req->isDone()) << "done shows on the main thread at frame start";
    Loop::Get().Frame();
    ASSERT_TRUE(req->isDone());
    auto b = req->assetBundle();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->LoadAsset<TextAsset>("t")->text, "hello");
    // The request has left the pool's count by the time it shows as done; the test with many
    // bundles relies on this to know when to stop.
    EXPECT_EQ(WorkerPool::Get().Pending(), 0);
}

TEST_F(BundleTest, OnTheManualClockAFrameStartsOnceThePostedLoadsAreDone) {
    auto req = AssetBundle::LoadFromFileAsync(Make("b", "b", {{"t.txt", "hello"}}).string());
    ASSERT_TRUE(req);
    // Nothing is held here, so this one frame has to wait for the worker. That keeps runs on the
    // manual clock repeatable, however slow the disk is.
    Loop::Get().Frame();
    EXPECT_TRUE(req->isDone());
    EXPECT_TRUE(req->assetBundle());
}

TEST_F(BundleTest, ReadingTheResultOfAnUnfinishedLoadFinishesItAtOnce) {
    WorkerPool::Get().SetHeld(true);
    auto req = AssetBundle::LoadFromFileAsync(Make("b", "b", {{"t.txt", "hello"}}).string());
    ASSERT_TRUE(req);
    // The workers are held, so the load can only have run inside this call, on the calling thread.
    auto b = req->assetBundle();
    ASSERT_TRUE(b);
    EXPECT_TRUE(req->isDone());
    WorkerPool::Get().RunQueuedHere();  // the queued copy is skipped: it already ran
    Loop::Get().Frame();
    // The same object as before: neither the queued job nor the frame start has loaded the file a
    // second time.
    EXPECT_EQ(req->assetBundle(), b);

    // A failed background load is logged when it completes, once.
    auto missing = AssetBundle::LoadFromFileAsync((dir / "missing").string());
    ASSERT_TRUE(missing);
    // The load fails here, but nothing is logged yet. The line comes with the completion at frame
    // start, and asking for the result afterwards does not add another.
    missing->job()->RunHere();
    EXPECT_TRUE(errors.empty());
    Loop::Get().Frame();
    EXPECT_TRUE(missing->isDone());
    EXPECT_FALSE(missing->assetBundle());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("missing"), std::string::npos);

    EXPECT_FALSE(AssetBundle::LoadFromFileAsync(std::string("a\0b", 3))) << "a path no file can have";
}

TEST_F(BundleTest, WorkersLoadManyBundlesAtOnce) {
    // On the real clock frames do not wait for the workers.
    Loop::Get().UseRealClock();
    // Frames of about a millisecond make the 5000 rounds below a limit of some five seconds, so a
    // stuck worker fails the test and does not hang it.
    Loop::Get().SetTargetFrameRate(1000);
    std::vector<std::shared_ptr<AssetBundleCreateRequest>> reqs;
    for (int i = 0; i < 40; ++i) {
        // One string serves as file name, bundle name and content, so a result that ends up in the
        // wrong request shows in the text.
        const std::string name = "b" + std::to_string(i);
        reqs.push_back(AssetBundle::LoadFromFileAsync(Make(name, name, {{"n.txt", name}}).string()));
    }
    // Pending falls to zero only when finished loads have been handed over, which happens in
    // Frame, so the loop has to keep running frames and not just wait.
    for (int frame = 0; frame < 5000 && WorkerPool::Get().Pending() > 0; ++frame) Loop::Get().Frame();
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(reqs[static_cast<size_t>(i)]->isDone());
        EXPECT_EQ(reqs[static_cast<size_t>(i)]->assetBundle()->LoadAsset<TextAsset>("n")->text, "b" + std::to_string(i));
    }
}

// Archives that each pass the caps may still be many, or unpack to far more than they are: what
// all the bundles held and all the decoded textures take together has a budget.
TEST_F(BundleTest, BundlesHeldAndTexturesDecodedShareOneBudgetEach) {
    const std::string mib(size_t{1} << 20, '\0');  // at the ratio check's floor: it lets them by
    const fs::path a = Make("a", "a", {{"1.bin", mib}, {"2.bin", mib}});
    const fs::path b = Make("b", "b", {{"1.bin", mib}, {"2.bin", mib}, {"x.png", Png(16, 16)}});
    EXPECT_LT(fs::file_size(b), 20000u);
    // Each archive unpacks to at least 2 MiB, so the first fits in 3 MiB and leaves 1 MiB, too
    // little for the second. The exact numbers in the message also need nothing else to be held
    // when the test begins.
    BundleMemory().SetLimit(3u << 20);
    auto first = AssetBundle::LoadFromFile(a.string());
    ASSERT_TRUE(first);
    EXPECT_FALSE(AssetBundle::LoadFromFile(b.string()));
    WorkerPool::Get().SetHeld(true);
    auto background = AssetBundle::LoadFromFileAsync(b.string());
    ASSERT_TRUE(background);
    // The request exists although its load fails. Asking for the result runs the held job here and
    // completes it, so its error is logged without a frame and is the second of the two.
    EXPECT_FALSE(background->assetBundle());
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& e : errors) {
        EXPECT_NE(e.find(b.string()), std::string::npos) << e;
        EXPECT_NE(e.find("more than the bundle memory budget has left (1048576 of 3145728 bytes)"), std::string::npos)
            << e;
    }
    // The share comes back at Unload even though first still points to the bundle; it does not
    // wait for the last holder.
    first->Unload();
    auto second = AssetBundle::LoadFromFile(b.string());
    ASSERT_TRUE(second) << "an unloaded bundle gives its share back";
    first.reset();

    // 256 pixels a texture: one fits, a second does not while the first is alive.
    errors.clear();
    // A 16x16 image is 256 pixels, so after the first texture 300 - 256 = 44 are left, the number
    // the message below has to give.
    Texture2D::PixelBudget().SetLimit(300);
    const uint64_t held = BundleMemory().Taken();
    auto* tex = second->LoadAsset<Texture2D>("x");
    ASSERT_TRUE(tex);
    // Once the image is decoded, its packed form is dropped from the bundle, so the two budgets do
    // not both pay for the same asset.
    EXPECT_LT(BundleMemory().Taken(), held) << "a decoded entry's bytes are no longer held";
    auto copy = AssetBundle::LoadFromFile(Make("c", "c", {{"y.png", Png(16, 16)}}).string());
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->LoadAsset("y"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find((dir / "c").string() + ", entry y.png: 16x16 is 256 pixels, more than the texture "
                             "pixel budget has left (44 of 300)"),
              std::string::npos)
        << errors[0];
    // Destroys the texture with its bundle and frees its 256 pixels. The limit is still 300, so
    // the decode below succeeds only if they really came back.
    second->Unload();
    const std::string png = Png(16, 16);
    EXPECT_TRUE(Texture2D::Decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.data()), png.size())))
        << "the first texture went with its bundle";
}

TEST_F(BundleTest, ImagesOfEveryChannelCountDecodeToRgba) {
    // Two pixels each, as the file stores them, and as RGBA.
    const std::vector<std::pair<int, std::vector<uint8_t>>> cases = {
        {1, {10, 200}},
        {2, {10, 20, 200, 255}},
        {3, {1, 2, 3, 250, 251, 252}},
        {4, {1, 2, 3, 4, 250, 251, 252, 0}},
    };
    // Grey is copied into red, green and blue, and alpha is 255 where the file has none. In the
    // two-channel case the second byte is alpha, so 10, 20 becomes 10, 10, 10, 20. Colour under
    // zero alpha stays as stored: 250, 251, 252, 0.
    const std::vector<std::vector<uint8_t>> want = {
        {10, 10, 10, 255, 200, 200, 200, 255},
        {10, 10, 10, 20, 200, 200, 200, 255},
        {1, 2, 3, 255, 250, 251, 252, 255},
        {1, 2, 3, 4, 250, 251, 252, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // cases and want are matched by position, so a new channel layout needs an entry at the
        // same place in both.
        const auto& [channels, stored] = cases[i];
        SCOPED_TRACE(channels);
        std::string png;
        stbi_write_png_to_func([](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
                               &png, 2, 1, channels, stored.data(), 2 * channels);
        auto tex = Texture2D::Decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
        ASSERT_TRUE(tex);
        // Comparing whole vectors checks the size as well: two pixels have to give exactly eight
        // bytes, with no padding at the end of the row.
        EXPECT_EQ(std::vector<uint8_t>(tex->pixels.begin(), tex->pixels.end()), want[i]);
    }
}
