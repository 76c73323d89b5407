// vell run APP: starts a game's application folder.
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "Commands.h"
#include "WindowOptions.h"
#include "core/GameHelper.h"
#include "core/LaunchComponents.h"
#include "engine/Folders.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/PauseSignals.h"
#include "engine/Scene.h"
#include "engine/Store.h"
#include "script/SceneFile.h"
#include "sdk/DesktopSdk.h"

namespace vell::app {

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

struct RunOptions {
    std::string app;
    std::string data;
    std::string cache;
    bool developer = false;
    bool release = false;
    bool fast = false;
    long frames = 0;
    double seconds = 0;
    std::string sdk;
    WindowOptions window;
};

// The application identifier: the folder's name unless the application names itself.
std::string IdentifierOf(const std::filesystem::path& app) {
    auto name = std::filesystem::absolute(app).lexically_normal().filename().string();
    if (name.empty()) name = std::filesystem::absolute(app).lexically_normal().parent_path().filename().string();
    return name.empty() ? "app" : name;
}

// First scene: the launch component, whose `obj` is an inactive object carrying the launcher.
void BuildFirstScene(bool developer) {
    engine::GameObject* launcher = engine::GameObject::Create("Launcher");
    launcher->SetActive(false);
    launcher->AddComponent<GameHelper>();
    engine::GameObject* boot = engine::GameObject::Create("Launch");
    if (developer) {
        auto* m = boot->AddComponent<Main>();
        m->obj = launcher;
    } else {
        auto* g = boot->AddComponent<Game>();
        g->obj = launcher;
    }
}

int Run(const RunOptions& o) {
    engine::AppConfig cfg;
    cfg.appRoot = o.app;
    cfg.identifier = IdentifierOf(o.app);
    if (!o.data.empty()) cfg.dataDir = o.data;
    if (!o.cache.empty()) cfg.cacheDir = o.cache;
    if (auto r = engine::Application::Configure(cfg); !r) {
        std::cerr << "vell run: " << r.error << "\n";
        return kBadUsage;
    }

    // The desktop SDK's answers are checked before anything runs.
    if (std::string error = DesktopSdk::Configure(o.sdk); !error.empty()) {
        std::cerr << "vell run: " << error << "\n";
        return kBadUsage;
    }
    auto window = OpenWindow(o.window, cfg.identifier);
    if (!window) return kBadUsage;

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    engine::WatchStopSignals();  // Ctrl-Z pauses the application, fg resumes it
    engine::Log::SetMainThread();
    engine::Loop& loop = engine::Loop::Get();
    if (o.fast) loop.UseManualClock(1.0 / 60.0);

    SceneFileResult scene;
    try {
        engine::Scene::Load([&] {
            BuildFirstScene(o.developer);
            scene = BuildSceneResource();
        });
    } catch (const std::exception& e) {
        std::cerr << "vell run: start-up failed: " << e.what() << "\n";
        return kFailed;
    }
    if (!scene) {
        std::cerr << "vell run: Resources/Scene: " << scene.error << "\n";
        return kBadUsage;
    }

    const double start = loop.RealtimeSinceStartup();
    loop.Run([&] {
        if (GameHelper::LaunchFailed() || g_stop) return false;
        if (o.frames > 0 && loop.FrameCount() >= o.frames) return false;
        if (o.seconds > 0 && loop.RealtimeSinceStartup() - start >= o.seconds) return false;
        return true;
    });
    engine::PlayerPrefs::Save();
    const bool shot = WriteScreenshot(o.window, *window);
    if (GameHelper::LaunchFailed()) {
        std::cerr << "vell run: the game failed to start: " << GameHelper::LaunchError() << "\n";
        return kFailed;
    }
    if (!shot) return kFailed;
    return g_stop ? kInterrupted : kDone;
}

}  // namespace

Action AddRun(CLI::App& cli) {
    auto o = std::make_shared<RunOptions>();
    CLI::App* run = cli.add_subcommand("run", "Start a game from its application folder");
    run->add_option("APP", o->app, "Application folder (holds Resources/ and StreamingAssets/)")->required();
    run->add_option("--data", o->data, "Writable data folder (default: per application under the user's data home)");
    run->add_option("--cache", o->cache, "Temporary cache folder (default: per application under the user's cache home)");
    auto* dev = run->add_flag("--developer", o->developer, "Start with the developer launch component");
    auto* rel = run->add_flag("--release", o->release, "Start with the release launch component (default)");
    dev->excludes(rel);
    run->add_flag("--fast", o->fast, "Step a manual clock by 1/60 s per frame without sleeping");
    run->add_option("--frames", o->frames, "Stop after this many frames")->check(AtLeast(1));
    run->add_option("--seconds", o->seconds, "Stop after this many seconds of real time")->check(MoreThan(0));
    run->add_option("--sdk", o->sdk, "The desktop SDK's answers (default: the text resource DesktopSdk)");
    AddWindowOptions(*run, o->window);
    return [o] { return Run(*o); };
}

}  // namespace vell::app
