#pragma once

// Steps of the start-up sequence. The launcher and the launch components call them by name;
// the steps that belong to services above the launch code (log files, usage statistics) are
// hooks that those services install through the shell. A step nobody installed does nothing.

#include <functional>

namespace vell::startup {

struct Hooks {
    std::function<void()> prepareLog;             // launcher created: make the log folder
    std::function<void()> startLog;               // before the launcher's first frame
    std::function<void()> initStatistics;         // release launch component, before its first frame
    std::function<void(bool)> forwardAppPause;    // release launch component, on application pause
};

// Replaces the installed hooks.
void Install(Hooks hooks);

// Release launch component, before its first frame.
void InitLanguage();
void InitStatistics();
void ForwardAppPause(bool paused);

// Launcher, on creation and before its first frame.
void PrepareLog();
void StartLog();

}  // namespace vell::startup
