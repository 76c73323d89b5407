#include "core/StartupSteps.h"

#include "core/LanguageManager.h"

namespace vell::startup {

namespace {
Hooks& Installed() {
    static Hooks hooks;
    return hooks;
}
}  // namespace

void Install(Hooks hooks) { Installed() = std::move(hooks); }

void InitLanguage() {
    if (auto* lang = LanguageManager::Inst()) lang->OnInit();
}

void InitStatistics() {
    if (Installed().initStatistics) Installed().initStatistics();
}

void ForwardAppPause(bool paused) {
    if (Installed().forwardAppPause) Installed().forwardAppPause(paused);
}

void PrepareLog() {
    if (Installed().prepareLog) Installed().prepareLog();
}

void StartLog() {
    if (Installed().startLog) Installed().startLog();
}

}  // namespace vell::startup
