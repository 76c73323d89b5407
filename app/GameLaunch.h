#pragma once

// Starting a game's application folder the way `vell run` does (folders, the desktop SDK's
// answers, the window, signals, the first scene with its launcher), then frames until the game
// quits, a limit is reached or a signal stops the run. `vell run` and `vell test` share it.

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include "WindowOptions.h"

namespace vell::app {

struct LaunchOptions {
    std::string app;
    std::string data;
    std::string cache;
    bool developer = false;
    bool release = false;
    bool fast = false;
    bool mute = false;
    bool watch = false;  // reload saved scripts while the game runs
    long frames = 0;
    double seconds = 0;
    std::string sdk;
    bool strict = false;  // the first script error that nothing handled ends the run with 1
    WindowOptions window;
    std::string record;     // vell run --record FILE: the session file
    long recordCapMiB = 64;  // the largest data folder a session file keeps
};

// What `vell replay` adds to a launch.
struct LaunchHooks {
    std::function<void()> beforeWindow;                // the session is installed here
    std::function<void(engine::Window&)> windowOpened;
    std::function<bool(engine::Window&)> afterFrame;  // false ends the run
    bool tellLogPath = true;
};

// The options both commands take (APP, folders, launch component, clock, limits, SDK, window).
void AddLaunchOptions(CLI::App& command, LaunchOptions& o);

// Runs the game; the exit code: the one a script quit with (Engine.Application.Quit), 1 when
// the start-up failed or, with `strict`, a script error ended the run, 2 for a bad folder or
// file, 130 when interrupted, else 0. `command` names the command in messages ("vell run").
int LaunchGame(const LaunchOptions& o, const std::string& command, const LaunchHooks& hooks = {});

// Whether SIGINT or SIGTERM asked the run to stop (it ends after the current frame, with 130).
bool StopRequested();

}  // namespace vell::app
