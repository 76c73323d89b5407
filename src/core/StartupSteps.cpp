#include "core/StartupSteps.h"

#include "core/LanguageManager.h"
#include "diag/LogTools.h"

namespace vell::startup {

// Language preference.
void InitLanguage() {
    if (auto* lang = LanguageManager::Inst()) lang->OnInit();
}

// Usage statistics: UserStatisticMgr.Inst.OnInit(), then AppForceTiming = 1, once the service exists.
void InitStatistics() {}

// Usage statistics: UserStatisticMgr.Inst.AppForce(paused), once the service exists.
void ForwardAppPause(bool /*paused*/) {}

// Log files: create the log folder.
void PrepareLog() { LogTools::EnableLog(false); }

// Log files: copy the engine log into the day's file from now on.
void StartLog() { LogTools::StartLog(); }

}  // namespace vell::startup
