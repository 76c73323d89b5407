#include "GameLaunch.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>

#include "Commands.h"
#include "SessionRecording.h"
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

int LaunchGame(const LaunchOptions& o, const std::string& command, const LaunchHooks& hooks) {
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
    // A recording starts from the data folder as it is now, and sees everything from here on.
    std::unique_ptr<Recording> recording;
    if (!o.record.empty() && !(recording = Recording::Start(o, cfg, command))) return kBadUsage;
    if (hooks.beforeWindow) hooks.beforeWindow();
    WindowOptions windowOptions = o.window;
    if (o.fast) windowOptions.showWhenDisplay = false;  // a run for tests and bots
    auto window = OpenWindow(windowOptions, cfg.identifier, command);
    if (!window) return kBadUsage;
    if (recording) {
        const engine::WindowSettings s = windowOptions.Settings();
        recording->WindowOpened(*window, std::to_string(s.width) + "x" + std::to_string(s.height));
    }
    if (hooks.windowOpened) hooks.windowOpened(*window);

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

    if (hooks.tellLogPath) std::cerr << command << ": the log goes to " << LogTools::DayFilePath() << "\n";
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
        if (recording) recording->Finish(command);
        return kFailed;
    }
    if (!scene) {
        std::cerr << command << ": Resources/Scene: " << scene.error << "\n";
        if (recording) recording->Finish(command);
        return kBadUsage;
    }

    // The run's own limit is not the game's: on the real clock it reads the clock past a session.
    const auto now = [&] {
        return loop.ManualClock() ? loop.RealtimeSinceStartup()
                                  : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    const double start = now();
    std::optional<bool> shotAt;  // the screenshot of frame --at, once taken
    const auto stopping = [&] {
        return GameHelper::LaunchFailed() || g_stop || scriptFailed || loop.QuitRequested() ||
               (o.seconds > 0 && now() - start >= o.seconds);
    };
    loop.SetStopCheck(stopping);
    if (!scriptFailed)
        loop.Run([&] {
            if (o.window.at > 0 && loop.FrameCount() == o.window.at) shotAt = WriteScreenshot(o.window, *window, command);
            if (stopping() || (o.frames > 0 && loop.FrameCount() >= o.frames)) return false;
            return !hooks.afterFrame || hooks.afterFrame(*window);
        });
    engine::PlayerPrefs::Save();
    if (recording && !recording->Finish(command)) return kFailed;
    const bool shot = o.window.at == 0 ? WriteScreenshot(o.window, *window, command) : shotAt.value_or(false);
    if (o.window.at > 0 && !shotAt)
        std::cerr << command << ": --screenshot: the run ended at frame " << loop.FrameCount() << ", before --at "
                  << o.window.at << "\n";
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
