#include "GameLaunch.h"

#include <csignal>
#include <filesystem>
#include <iostream>

#include "Commands.h"
#include "core/GameHelper.h"
#include "core/LaunchComponents.h"
#include "diag/LogTools.h"
#include "engine/Folders.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/PauseSignals.h"
#include "engine/Scene.h"
#include "engine/Store.h"
#include "engine/audio/Audio.h"
#include "script/HotReload.h"
#include "script/Interrupt.h"
#include "script/SceneFile.h"
#include "sdk/DesktopSdk.h"

namespace vell::app {

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int signal) {
    g_stop = 1;
    // A script that never returns would keep the loop from seeing the flag.
    InterruptScripts(signal);
}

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

}  // namespace

bool StopRequested() { return g_stop != 0; }

void AddLaunchOptions(CLI::App& command, LaunchOptions& o) {
    command.add_option("APP", o.app, "Application folder (holds Resources/ and StreamingAssets/)")->required();
    command.add_option("--data", o.data, "Writable data folder (default: per application under the user's data home)");
    command.add_option("--cache", o.cache, "Temporary cache folder (default: per application under the user's cache home)");
    auto* dev = command.add_flag("--developer", o.developer, "Start with the developer launch component");
    auto* rel = command.add_flag("--release", o.release, "Start with the release launch component (default)");
    dev->excludes(rel);
    command.add_flag("--fast", o.fast, "Step a manual clock by 1/60 s per frame without sleeping (and play no sound)");
    command.add_flag("--mute", o.mute, "Play sounds silently (the null output) instead of through the audio device");
    command.add_option("--frames", o.frames, "Stop after this many frames")->check(AtLeast(1));
    command.add_option("--seconds", o.seconds, "Stop after this many seconds of real time")->check(MoreThan(0));
    command.add_option("--sdk", o.sdk, "The desktop SDK's answers (default: the text resource DesktopSdk)");
    AddWindowOptions(command, o.window);
}

int LaunchGame(const LaunchOptions& o, const std::string& command) {
    engine::AppConfig cfg;
    cfg.appRoot = o.app;
    cfg.identifier = IdentifierOf(o.app);
    if (!o.data.empty()) cfg.dataDir = o.data;
    if (!o.cache.empty()) cfg.cacheDir = o.cache;
    if (auto r = engine::Application::Configure(cfg); !r) {
        std::cerr << command << ": " << r.error << "\n";
        std::error_code ec;
        if (!std::filesystem::exists(o.app, ec))
            std::cerr << "To make a new game there: vell new " << o.app << "\n";
        return kBadUsage;
    }

    // The desktop SDK's answers are checked before anything runs.
    if (std::string error = DesktopSdk::Configure(o.sdk); !error.empty()) {
        std::cerr << command << ": " << error << "\n";
        return kBadUsage;
    }
    WindowOptions windowOptions = o.window;
    if (o.fast) windowOptions.showWhenDisplay = false;  // a run for tests and bots
    auto window = OpenWindow(windowOptions, cfg.identifier, command);
    if (!window) return kBadUsage;

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    engine::WatchStopSignals();  // Ctrl-Z pauses the application, fg resumes it
    engine::Log::SetMainThread();
    engine::Loop& loop = engine::Loop::Get();
    if (o.fast) loop.UseManualClock(1.0 / 60.0);
    if (o.watch) HotReload::Enable();
    // Sound a person hears, unless the run is not a person's: the device opens on the first sound.
    engine::Audio::Get().SetOutputKind(o.fast || o.mute ? engine::AudioOutputKind::Null
                                                        : engine::AudioOutputKind::Device);

    std::cerr << command << ": the log goes to " << LogTools::DayFilePath() << "\n";
    // The terminal shows a script error that repeats every frame once, with a count; the log
    // file keeps every line.
    engine::Log::SetStderrCollapsesRepeats(true);
    bool scriptFailed = false;
    if (o.strict)
        engine::Log::SetScriptErrorHandler([&] {
            scriptFailed = true;
            loop.Quit(kFailed);
        });
    struct Restore {
        ~Restore() {
            engine::Log::SetScriptErrorHandler({});
            engine::Log::SetStderrCollapsesRepeats(false);
        }
    } restore;

    SceneFileResult scene;
    try {
        engine::Scene::Load([&] {
            BuildFirstScene(o.developer);
            scene = BuildSceneResource();
        });
    } catch (const std::exception& e) {
        std::cerr << command << ": start-up failed: " << e.what() << "\n";
        return kFailed;
    }
    if (!scene) {
        std::cerr << command << ": Resources/Scene: " << scene.error << "\n";
        return kBadUsage;
    }

    const double start = loop.RealtimeSinceStartup();
    const auto stopping = [&] {
        return GameHelper::LaunchFailed() || g_stop || scriptFailed || loop.QuitRequested() ||
               (o.seconds > 0 && loop.RealtimeSinceStartup() - start >= o.seconds);
    };
    loop.SetStopCheck(stopping);
    if (!scriptFailed)
        loop.Run([&] { return !stopping() && !(o.frames > 0 && loop.FrameCount() >= o.frames); });
    engine::PlayerPrefs::Save();
    const bool shot = WriteScreenshot(o.window, *window);
    // Scripts the signal interrupted did not fail: the run was interrupted.
    if (GameHelper::LaunchFailed() && !g_stop) {
        std::cerr << command << ": the game failed to start: " << GameHelper::LaunchError() << "\n";
        return kFailed;
    }
    if (!shot) return kFailed;
    if (scriptFailed && !g_stop) {
        std::cerr << command << ": a script error ended the run\n";
        return kFailed;
    }
    if (g_stop) return kInterrupted;
    return loop.QuitRequested() ? loop.QuitCode() : kDone;
}

}  // namespace vell::app
