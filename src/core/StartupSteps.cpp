#include "core/StartupSteps.h"

namespace vell::startup {

// Language preference: LanguageManager.Inst.OnInit() once the service exists.
void InitLanguage() {}

// Usage statistics: UserStatisticMgr.Inst.OnInit(), then AppForceTiming = 1, once the service exists.
void InitStatistics() {}

// Usage statistics: UserStatisticMgr.Inst.AppForce(paused), once the service exists.
void ForwardAppPause(bool /*paused*/) {}

// Log files: LogTools.EnableLog(false), once the log tools exist.
void PrepareLog() {}

// Log files: LogTools.StartLog(), once the log tools exist.
void StartLog() {}

}  // namespace vell::startup
