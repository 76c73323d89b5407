// The bundle manager: requests and releases with their dependency trees, the loading places, the
// fixed-step stages, and the mends for a manifest, file or callback that misbehaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/NameHash.h"
#include "assets/ResourcesManager.h"
#include "core/AppMgr.h"
#include "engine/BundleFile.h"
#include "engine/Folders.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Texture.h"
#include "engine/audio/AudioClip.h"
#include "engine/WorkerPool.h"
#include "support/BundleFiles.h"
#include "support/ShellTest.h"

using namespace vell;
using engine::AssetBundle;

namespace {

using Deps = std::vector<std::pair<std::string, std::vector<std::string>>>;

class ResourcesTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        engine::Log::SetMainThread();
        engine::Loop::Get().Reset();
        engine::Loop::Get().UseManualClock(0.02);  // one fixed step a frame
        engine::WorkerPool::Get().SetHeld(true);   // loads finish when a test says
        logId = engine::Log::Subscribe([this](const std::string& text, const std::string&, engine::LogType type) {
            if (type == engine::LogType::Error || type == engine::LogType::Exception) errors.push_back(text);
        });
        // A manager of the test's own: the service's end would last for the whole process.
        mgr = engine::GameObject::Create("Bundles")->AddComponent<ResourcesManager>();
    }
    void TearDown() override {
        engine::Log::Unsubscribe(logId);
        engine::WorkerPool::Get().SetHeld(false);
        engine::Loop::Get().Reset();
        ShellTest::TearDown();
    }

    // Each bundle holds one text, its own name.
    void Bundle(const std::string& name) {
        test::WriteBundle(app.streaming() / "Res" / name, name, {{"name.txt", name}});
    }
    void Manifest(const Deps& deps, bool writeBundles = true) {
        test::WriteBundle(app.streaming() / "Res/Android", "Android",
                          {{AssetBundle::kManifestEntry, test::ManifestJson(deps)}});
        if (writeBundles)
            for (const auto& d : deps) Bundle(d.first);
        mgr->OnInit();
    }
    // Every load in flight finishes on the worker, then one frame with its fixed step.
    void Step() {
        engine::WorkerPool::Get().RunQueuedHere();
        engine::Loop::Get().Frame();
    }
    void Frame() { engine::Loop::Get().Frame(); }
    void Finish(const std::string& name) {
        auto* slot = loadingSlot(name);
        ASSERT_TRUE(slot && slot->abRequest) << name;
        slot->abRequest->job()->RunHere();
    }
    AssetBundleSlot* loadingSlot(const std::string& name) {
        auto* s = mgr->loadingABList.Find(NameHash(name));
        return s ? s->get() : nullptr;
    }
    // "loaded", "loading", "ready" or "none", with "+unload" while queued for unloading.
    std::string State(const std::string& name) {
        const int32_t k = NameHash(name);
        std::string s = mgr->loadedABList.Contains(k)    ? "loaded"
                        : mgr->loadingABList.Contains(k) ? "loading"
                        : mgr->readyABList.Contains(k)   ? "ready"
                                                         : "none";
        return mgr->unloadABList.Contains(k) ? s + "+unload" : s;
    }
    int Count(const std::string& name) {
        const int32_t k = NameHash(name);
        for (auto* list : {&mgr->loadedABList, &mgr->loadingABList, &mgr->readyABList})
            if (auto* s = list->Find(k)) return (*s)->refCount;
        return -1;
    }
    // A callback that notes what it got.
    LoadedCall Note(const std::string& tag) {
        return [this, tag](engine::AssetBundle* ab) { calls.push_back(tag + ":" + (ab ? ab->name : "none")); };
    }
    bool Logged(const std::string& text) const {
        for (const auto& e : errors)
            if (e.find(text) != std::string::npos) return true;
        return false;
    }

    ResourcesManager* mgr = nullptr;
    std::vector<std::string> errors, calls;
    int logId = 0;
};

}  // namespace

TEST(NameHash, OverUtf16CodeUnits) {
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"", 371857150},           {"abc", 1099313834},        {"ui/shop", 1138013719},
        {"音效/背景", -524206885}, {"🎵x", -1772443375},       {std::string("ab\0cd", 5), 1093630535},
        {"ab", 1093630535},        {"Android", 1279998075},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(NameHash(name), key) << name;
}

TEST_F(ResourcesTest, ManifestBuildsTheDependencyTable) {
    Manifest({{"base", {}}, {"ui", {"base"}}});
    ASSERT_EQ(mgr->dependsDataList.size(), 2u);
    EXPECT_TRUE(mgr->dependsDataList.Find(NameHash("base"))->empty());
    EXPECT_EQ(*mgr->dependsDataList.Find(NameHash("ui")), std::vector<std::string>{"base"});
    EXPECT_TRUE(errors.empty());

    auto* other = engine::GameObject::Create("Other")->AddComponent<ResourcesManager>();
    std::filesystem::remove(app.streaming() / "Res/Android");
    other->LoadMainfest();
    EXPECT_EQ(errors.back(), "[ERROR]: LoadMainfest mainAB is NULL!");
    test::WriteBundle(app.streaming() / "Res/Android", "Android", {{"readme.txt", "no manifest here"}});
    other->LoadMainfest();
    EXPECT_EQ(errors.back(), "[ERROR]: LoadMainfest manifest is NULL!");
    EXPECT_TRUE(other->dependsDataList.empty());
}

TEST_F(ResourcesTest, RequestsOfALoadedOrLoadingBundleShareItsSlot) {
    Manifest({{"base", {}}, {"ui", {"base"}}});
    mgr->LoadABAsync("ui", Note("first"));
    mgr->LoadABAsync("ui", Note("second"));
    EXPECT_EQ(Count("ui"), 2);
    EXPECT_EQ(Count("base"), 2);
    EXPECT_TRUE(calls.empty());
    Step();
    EXPECT_EQ(calls, (std::vector<std::string>{"first:ui", "second:ui"}));

    calls.clear();
    mgr->LoadABAsync("ui", Note("loaded"));
    EXPECT_EQ(calls, std::vector<std::string>{"loaded:ui"}) << "called before returning";
    EXPECT_EQ(Count("ui"), 3);
    EXPECT_EQ(Count("base"), 3);
}

TEST_F(ResourcesTest, AtMostTenLoadsAtOnceDependenciesFirst) {
    Deps deps;
    for (int i = 0; i < 9; ++i) deps.push_back({"b" + std::to_string(i), {}});
    deps.push_back({"dep", {}});
    deps.push_back({"top", {"dep"}});
    Manifest(deps);
    for (int i = 0; i < 9; ++i) mgr->LoadABAsync("b" + std::to_string(i), Note("b"));
    mgr->LoadABAsync("top", Note("top"));
    EXPECT_EQ(State("dep"), "loading") << "a dependency takes its place before its dependant";
    EXPECT_EQ(State("top"), "ready");
    EXPECT_EQ(mgr->loadingABList.size(), 10u);

    Step();  // the ten complete, and the waiting one starts in the same fixed step
    EXPECT_EQ(calls.size(), 9u);
    EXPECT_EQ(State("top"), "loading");
    Step();
    EXPECT_EQ(calls.back(), "top:top");
    EXPECT_TRUE(mgr->loadingABList.empty());
    EXPECT_TRUE(mgr->readyABList.empty());
}

TEST_F(ResourcesTest, ADependantCompletesAsSoonAsItAndItsDependenciesAreDone) {
    Manifest({{"base", {}}, {"ui", {"base"}}, {"hud", {"base"}}});
    mgr->LoadABAsync("ui", Note("ui"));
    Finish("ui");  // the dependant's own load ends first
    Frame();
    EXPECT_TRUE(calls.empty()) << "its dependency is still loading";
    Finish("base");
    Frame();  // base completes in UpdateLoad, and ui with it
    EXPECT_EQ(calls, std::vector<std::string>{"ui:ui"});

    calls.clear();
    mgr->UnloadAsync("ui");
    Step();
    EXPECT_EQ(State("base"), "none");
    mgr->LoadABAsync("hud", Note("hud"));
    Finish("base");
    Frame();
    EXPECT_TRUE(calls.empty()) << "its own load is not done";
    EXPECT_EQ(State("base"), "loaded");
    Finish("hud");
    Frame();
    EXPECT_EQ(calls, std::vector<std::string>{"hud:hud"});
}

TEST_F(ResourcesTest, LoadABFinishesALoadInFlight) {
    Manifest({{"base", {}}, {"ui", {"base"}}});
    mgr->LoadABAsync("ui", Note("waiting"));
    engine::AssetBundle* ab = mgr->LoadAB("ui");
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->name, "ui");
    EXPECT_EQ(calls, std::vector<std::string>{"waiting:ui"}) << "called before LoadAB returns";
    EXPECT_EQ(State("ui"), "loaded");
    EXPECT_EQ(State("base"), "loaded");
    EXPECT_EQ(Count("ui"), 2);
    EXPECT_EQ(Count("base"), 2);
}

TEST_F(ResourcesTest, NamesTheManifestDoesNotList) {
    Manifest({{"base", {}}});
    Bundle("extra");
    mgr->LoadABAsync("extra", Note("async"));
    EXPECT_EQ(calls, std::vector<std::string>{"async:none"});
    EXPECT_EQ(State("extra"), "none") << "nothing kept";
    engine::AssetBundle* ab = mgr->LoadAB("extra");
    ASSERT_TRUE(ab) << "a synchronous load still tries the file";
    EXPECT_EQ(ab->name, "extra");
}

TEST_F(ResourcesTest, ReleasesUnloadInALaterFixedStep) {
    Manifest({{"base", {}}, {"ui", {"base"}}});
    engine::Ref<engine::AssetBundle> ui(mgr->LoadAB("ui"));
    EXPECT_TRUE(mgr->UnloadAsync("ui"));
    EXPECT_EQ(State("ui"), "loaded+unload");
    EXPECT_EQ(State("base"), "loaded+unload");
    EXPECT_TRUE(ui) << "still loaded until the fixed step";

    mgr->LoadABAsync("ui", Note("again"));  // requested before that step: kept
    Step();
    EXPECT_EQ(State("ui"), "loaded");
    EXPECT_EQ(State("base"), "loaded");
    EXPECT_TRUE(ui);

    EXPECT_TRUE(mgr->UnloadAsync("ui"));
    EXPECT_FALSE(mgr->UnloadAsync("ui"));
    EXPECT_TRUE(Logged("[ERROR]: UnloadAssetBundleAsync refCount error! abName: ui"));
    Step();
    EXPECT_EQ(State("ui"), "none");
    EXPECT_EQ(State("base"), "none");
    EXPECT_FALSE(ui) << "unloaded with its assets";
    EXPECT_FALSE(mgr->UnloadAsync("ui"));
    EXPECT_TRUE(Logged("[ERROR]: UnloadAssetBundleAsync error! abName: ui"));
}

TEST_F(ResourcesTest, ABundleReleasedWhileLoadingGetsItsCallbacksThenUnloads) {
    Manifest({{"ui", {}}});
    engine::Ref<engine::AssetBundle> seen;
    mgr->LoadABAsync("ui", [&](engine::AssetBundle* ab) {
        seen = engine::Ref<engine::AssetBundle>(ab);
        calls.push_back(seen ? "alive" : "none");
    });
    EXPECT_TRUE(mgr->UnloadAsync("ui"));
    Frame();
    EXPECT_EQ(State("ui"), "loading+unload") << "waits for its load";
    Step();
    EXPECT_EQ(calls, std::vector<std::string>{"alive"});
    EXPECT_FALSE(seen) << "unloaded in the same fixed step";
    EXPECT_EQ(State("ui"), "none");
}

TEST_F(ResourcesTest, ADependencyCycleIsCutWithAnErrorLine) {
    Manifest({{"a", {"b"}}, {"b", {"a"}}, {"self", {"self"}}});
    ASSERT_TRUE(mgr->LoadAB("a"));
    mgr->LoadABAsync("self", Note("self"));
    mgr->LoadABAsync("b", Note("b"));
    Step();
    EXPECT_EQ(calls, (std::vector<std::string>{"b:b", "self:self"})) << "b came loaded with a";
    EXPECT_TRUE(Logged("depend cycle! abName:"));
    for (const char* n : {"a", "self", "b"}) mgr->UnloadAsync(n);
    Step();
    EXPECT_TRUE(mgr->loadedABList.empty());
    EXPECT_TRUE(mgr->unloadABList.empty());
}

TEST_F(ResourcesTest, ALoadThatCannotStartFailsAndFreesItsPlace) {
    const std::string bad("bad\0name", 8);  // no file can have this path
    Manifest({{"bad\\u0000name", {}}}, false);
    mgr->LoadABAsync(bad, Note("bad"));
    EXPECT_EQ(calls, std::vector<std::string>{"bad:none"});
    EXPECT_TRUE(mgr->loadingABList.empty());
    EXPECT_TRUE(Logged("[ERROR]: LoadAssetBundleAsync path error! abName: bad"));
}

TEST_F(ResourcesTest, AFailedLoadDoesNotAnswerNoneForTheRestOfTheRun) {
    Manifest({{"late", {}}, {"gone", {}}}, false);
    EXPECT_EQ(mgr->LoadAB("late"), nullptr);
    EXPECT_EQ(State("late"), "loaded");
    Bundle("late");
    mgr->LoadABAsync("late", Note("late"));
    Step();
    EXPECT_EQ(calls, std::vector<std::string>{"late:late"});
    EXPECT_EQ(Count("late"), 2) << "the failed request's reference is still owed";
    EXPECT_FALSE(mgr->UnloadAsync("late"));
    EXPECT_TRUE(mgr->UnloadAsync("late"));

    EXPECT_EQ(mgr->LoadAB("gone"), nullptr);
    EXPECT_TRUE(mgr->UnloadAsync("gone"));
    Step();
    EXPECT_EQ(State("gone"), "none") << "a released slot without a bundle is dropped";
    Bundle("gone");
    EXPECT_TRUE(mgr->LoadAB("gone"));
}

TEST_F(ResourcesTest, ARecreatedDependencyIsNotUnloadedWhileHeld) {
    Manifest({{"app", {"dep"}}, {"dep", {}}}, false);
    Bundle("app");
    mgr->LoadABAsync("app", Note("app"));  // dep's file is missing
    Step();
    EXPECT_EQ(calls, std::vector<std::string>{"app:app"});
    EXPECT_EQ(Count("dep"), 1) << "app's reference stays with the name";

    Bundle("dep");
    mgr->LoadABAsync("dep", Note("dep"));
    Step();
    EXPECT_EQ(calls.back(), "dep:dep");
    mgr->LoadABAsync("app", Note("app"));  // reaches the new dep by name
    EXPECT_EQ(Count("dep"), 3) << "its own request and app's two";
    engine::Ref<engine::AssetBundle> dep(mgr->loadedABList.Find(NameHash("dep"))->get()->ab.get());
    mgr->UnloadAsync("app");
    EXPECT_TRUE(mgr->UnloadAsync("app"));
    Step();
    EXPECT_TRUE(dep) << "the direct request still holds it";
    EXPECT_EQ(Count("dep"), 1);
    EXPECT_TRUE(mgr->UnloadAsync("dep"));
    Step();
    EXPECT_FALSE(dep);
    EXPECT_TRUE(mgr->loadedABList.empty());

    // Released before its name loads again, the failed slot's reference goes with it.
    std::filesystem::remove(app.streaming() / "Res/dep");
    mgr->LoadABAsync("app", Note("app"));
    Step();
    EXPECT_TRUE(mgr->UnloadAsync("app"));
    Step();
    Bundle("dep");
    ASSERT_TRUE(mgr->LoadAB("dep"));
    EXPECT_EQ(Count("dep"), 1);
}

TEST_F(ResourcesTest, RequestsFromCallbacksCannotStallTheLoads) {
    Deps deps;
    for (int i = 0; i < 10; ++i) deps.push_back({"b" + std::to_string(i), {}});
    deps.push_back({"shared", {}});
    for (int i = 0; i < 10; ++i) deps.push_back({"top" + std::to_string(i), {"shared"}});
    Manifest(deps);
    for (int i = 0; i < 10; ++i)
        mgr->LoadABAsync("b" + std::to_string(i), [this, i](engine::AssetBundle*) {
            // Each completion frees a place and asks for a bundle whose dependency waits.
            mgr->LoadABAsync("top" + std::to_string(i), Note("top"));
        });
    mgr->LoadABAsync("shared", Note("shared"));
    EXPECT_EQ(State("shared"), "ready");
    for (int i = 0; i < 6 && calls.size() < 11; ++i) Step();
    EXPECT_EQ(calls.size(), 11u) << "every dependant completed";
    EXPECT_TRUE(mgr->loadingABList.empty());
}

TEST_F(ResourcesTest, CallbacksMayFailOrChangeTheLists) {
    Manifest({{"ui", {}}, {"more", {}}});
    mgr->LoadABAsync("ui", [](engine::AssetBundle*) { throw std::runtime_error("callback broke"); });
    mgr->LoadABAsync("ui", [this](engine::AssetBundle* ab) {
        calls.push_back("second:" + ab->name);
        mgr->UnloadAsync("ui");
        mgr->UnloadAsync("ui");
        mgr->LoadABAsync("more", Note("more"));
    });
    Step();
    EXPECT_EQ(calls, std::vector<std::string>{"second:ui"});
    EXPECT_TRUE(Logged("callback broke"));
    EXPECT_EQ(State("ui"), "none") << "released from its callback, unloaded in the same step";
    Step();
    EXPECT_EQ(calls.back(), "more:more");
}

// The update pass ends by dropping the engine's unused assets; a bundle released in that frame
// still waits for the next fixed step, and a request before it keeps the bundle.
TEST_F(ResourcesTest, ReleasedBundlesWaitForTheFixedStepEvenWhenUnusedAssetsGo) {
    Manifest({{"ui", {}}, {"hud", {}}});
    engine::Ref<engine::AssetBundle> ui(mgr->LoadAB("ui"));
    engine::Ref<engine::AssetBundle> hud(mgr->LoadAB("hud"));
    mgr->UnloadAsync("ui");
    mgr->UnloadAsync("hud");
    engine::Resources::UnloadUnusedAssets();
    EXPECT_TRUE(ui);
    EXPECT_TRUE(hud);
    ASSERT_TRUE(mgr->LoadAB("ui"));
    Step();
    EXPECT_TRUE(ui) << "requested again before the step";
    EXPECT_FALSE(hud);
    EXPECT_EQ(State("hud"), "none");
}

TEST_F(ResourcesTest, NamesWithOneHashShareASlot) {
    Manifest({{"b1830297", {}}});  // NameHash("b3600148") is the same
    ASSERT_TRUE(mgr->LoadAB("b1830297"));
    mgr->LoadABAsync("b3600148", Note("other"));
    EXPECT_EQ(calls, std::vector<std::string>{"other:b1830297"});
    EXPECT_EQ(Count("b1830297"), 2);
}

TEST_F(ResourcesTest, NoBundleNameLeavesTheResourceFolder) {
    Manifest({{"ok", {"../outside"}}});
    test::WriteBundle(app.streaming() / "outside", "outside", {{"secret.txt", "not for bundles"}});
    mgr->LoadABAsync("ok", Note("ok"));
    Step();
    EXPECT_EQ(calls, std::vector<std::string>{"ok:ok"}) << "its dependency did not load";
    EXPECT_EQ(mgr->LoadAB("../outside"), nullptr);
    EXPECT_TRUE(Logged("[ERROR]: bundle name leaves the resource folder! abName: ../outside"));
    // The empty name is an ordinary one: no bundle file has it.
    errors.clear();
    EXPECT_EQ(mgr->LoadAB(""), nullptr);
    for (const auto& e : errors) EXPECT_EQ(e.find("leaves the resource folder"), std::string::npos) << e;
}

TEST_F(ResourcesTest, ACallbackThatAsksAgainForAWaitingNameIsCalledToo) {
    // A waiting name that completes as soon as it starts: one the manifest does not list, and
    // one whose load cannot start.
    const std::string refused("bad\0name", 8);
    Deps deps;
    for (int i = 0; i < 10; ++i) deps.push_back({"b" + std::to_string(i), {}});
    deps.push_back({"bad\\u0000name", {}});
    Manifest(deps);
    for (const std::string& name : {std::string("zzz"), refused}) {
        SCOPED_TRACE(name.c_str());
        calls.clear();
        for (int i = 0; i < 10; ++i) mgr->LoadABAsync("b" + std::to_string(i), Note("b"));
        mgr->LoadABAsync(name, [this, name](engine::AssetBundle* ab) {
            calls.push_back(std::string("first:") + (ab ? "ab" : "none"));
            mgr->LoadABAsync(name, Note("second"));
        });
        EXPECT_EQ(State(name), "ready");
        for (int i = 0; i < 3; ++i) Step();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "first:none"), 1);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "second:none"), 1);
        EXPECT_EQ(State(name), "none");
        for (int i = 0; i < 10; ++i) mgr->UnloadAsync("b" + std::to_string(i));
        Step();
    }
}

// A chain as `vell bundle` writes it: b0 needs b1 ... bN, each list complete, deepest first.
TEST_F(ResourcesTest, AChainTakesOneReferencePerListedBundlePerRequest) {
    constexpr int kLinks = 12;
    Deps deps;
    for (int i = 0; i < kLinks; ++i) {
        std::vector<std::string> list;
        for (int k = kLinks - 1; k > i; --k) list.push_back("b" + std::to_string(k));
        deps.push_back({"b" + std::to_string(i), list});
    }
    Manifest(deps);
    auto counts = [&] {
        std::vector<int> out;
        for (int i = 0; i < kLinks; ++i) out.push_back(Count("b" + std::to_string(i)));
        return out;
    };
    ASSERT_TRUE(mgr->LoadAB("b0"));
    EXPECT_EQ(counts(), std::vector<int>(kLinks, 1));
    mgr->LoadABAsync("b0", Note("async"));
    EXPECT_EQ(calls, std::vector<std::string>{"async:b0"});
    EXPECT_EQ(counts(), std::vector<int>(kLinks, 2));
    ASSERT_TRUE(mgr->LoadAB("b1"));
    std::vector<int> want(kLinks, 3);
    want[0] = 2;
    EXPECT_EQ(counts(), want);
    for (const char* name : {"b1", "b0", "b0"}) mgr->UnloadAsync(name);
    Step();
    EXPECT_TRUE(mgr->loadedABList.empty());

    // The same from a background request, whatever order the lists are in.
    std::reverse(deps.begin(), deps.end());
    for (auto& d : deps) std::reverse(d.second.begin(), d.second.end());
    mgr->dependsDataList.Clear();
    Manifest(deps);
    mgr->LoadABAsync("b0", Note("chain"));
    for (int i = 0; i < 4 && calls.size() < 2; ++i) Step();
    EXPECT_EQ(calls.back(), "chain:b0");
    EXPECT_EQ(counts(), std::vector<int>(kLinks, 1));
    EXPECT_TRUE(mgr->UnloadAsync("b0"));
    Step();
    EXPECT_TRUE(mgr->loadedABList.empty());
    EXPECT_TRUE(mgr->unloadABList.empty());
}

TEST_F(ResourcesTest, ARequestWhoseCountWouldOverflowIsRefused) {
    Manifest({{"base", {}}, {"ui", {"base"}}});
    ASSERT_TRUE(mgr->LoadAB("ui"));
    mgr->loadedABList.Find(NameHash("base"))->get()->refCount = INT32_MAX;
    errors.clear();
    EXPECT_EQ(mgr->LoadAB("ui"), nullptr);
    mgr->LoadABAsync("ui", Note("ui"));
    EXPECT_EQ(calls, std::vector<std::string>{"ui:none"});
    EXPECT_EQ(Count("ui"), 1);
    EXPECT_EQ(Count("base"), INT32_MAX);
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& e : errors) EXPECT_NE(e.find("refCount overflow! abName: base"), std::string::npos) << e;
}

TEST_F(ResourcesTest, TheDefinitionsSetTheMemoryBudgets) {
    test::TempApp::Write(app.resources() / "Definition",
                         "iBundleBudgetMiB:1\r\niTextureBudgetMpx:2\r\niAudioBudgetMiB:3\r\n");
    const std::string mib(size_t{1} << 20, '\0');  // two of these make a 2 KB archive
    Manifest({{"small", {}}, {"bomb", {}}}, false);
    Bundle("small");
    test::WriteBundle(app.streaming() / "Res/bomb", "bomb", {{"1.bin", mib}, {"2.bin", mib}});
    EXPECT_EQ(engine::Texture2D::PixelBudget().Limit(), 2'000'000u);
    EXPECT_EQ(engine::AudioClip::SampleBudget().Limit(), uint64_t{3} << 20);
    EXPECT_TRUE(mgr->LoadAB("small"));
    EXPECT_EQ(mgr->LoadAB("bomb"), nullptr);
    mgr->LoadABAsync("bomb", Note("bomb"));
    Step();
    EXPECT_EQ(calls, std::vector<std::string>{"bomb:none"});
    EXPECT_TRUE(Logged((app.streaming() / "Res/bomb").string() + ": entries inflate to 2097152 bytes, more than "
                                                                  "the bundle memory budget has left"));

    test::TempApp::Write(app.resources() / "Definition", "iBundleBudgetMiB:0\r\n");
    ResetShell();
    AppMgr::Inst();
    EXPECT_EQ(engine::BundleMemory().Limit(), engine::kDefaultBundleMemory) << "the default holds";
    EXPECT_EQ(engine::Texture2D::PixelBudget().Limit(), engine::Texture2D::kDefaultPixelBudget);
    EXPECT_EQ(engine::AudioClip::SampleBudget().Limit(), engine::AudioClip::kDefaultSampleBudget);
}
