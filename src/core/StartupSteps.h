#pragma once

// Steps of the start-up sequence that belong to services arriving later (language,
// statistics, log files, SDK bindings). Each is one named call so it has one place to grow.

namespace vell::startup {

// Release launch component, before its first frame.
void InitLanguage();
void InitStatistics();
void ForwardAppPause(bool paused);

// Launcher, on creation and before its first frame.
void PrepareLog();
void StartLog();

}  // namespace vell::startup
