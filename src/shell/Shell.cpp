/*
 * Connects the layers through callbacks. Install hands RegisterAll to LuaMgr as the function that
 * fills the script binding table, and gives the start-up steps a bundle of hooks for the log and
 * the statistics. The hooks capture nothing and look up the statistics instance on each call.
 * DescribeAll works on a registry its caller passes in, and checks the embedded API text against
 * it.
 */
#include "shell/Shell.h"

#include "ApiText.h"  // generated from api/

#include "assets/Bindings.h"
#include "core/Bindings.h"
#include "core/StartupSteps.h"
#include "crypto/Bindings.h"
#include "diag/Bindings.h"
#include "diag/LogTools.h"
#include "diag/UserStatisticMgr.h"
#include "net/Bindings.h"
#include "script/Bindings.h"
#include "script/LuaMgr.h"
#include "script/Registry.h"
#include "ui/Bindings.h"
#include "update/Bindings.h"
#include "util/Bindings.h"

namespace vell::shell {

void RegisterAll(bind::Registry& reg) {
    bind::BindAppMgr(reg);
    bind::BindApplication(reg);
    bind::BindGameHelper(reg);
    bind::BindLanguageManager(reg);
    bind::BindLuaMgr(reg);
    bind::BindLuaMono(reg);
    bind::BindLogTools(reg);
    bind::BindUserStatisticMgr(reg);
    bind::BindInterpreter(reg);
    bind::BindVision(reg);
    bind::BindHotUpdate(reg);
    bind::BindNetWork(reg);
    bind::BindAssociation(reg);
    bind::BindFerroxTools(reg);
    bind::BindTools(reg);
    bind::BindEncoding(reg);
    bind::BindToolBar(reg);
    bind::BindGameTools(reg);
    bind::BindAsset(reg);
    bind::BindAssetBundle(reg);
    bind::BindAudioClip(reg);
    bind::BindAudioSource(reg);
    bind::BindResourcesManager(reg);
    bind::BindAudioManager(reg);
    // Node's rows go in before BindTextField, which names Node as its base class.
    bind::BindNode(reg);
    bind::BindTextField(reg);
    bind::BindStage(reg);
    bind::BindEventContext(reg);
    bind::BindDragGObjManager(reg);
}

// Expects a registry that RegisterAll has filled, since rows are matched against what is bound.
// Each problem starts with its file's path and a space; an empty result means no row was reported.
std::vector<std::string> DescribeAll(bind::Registry& reg) {
    std::vector<std::string> problems;
    for (const EmbeddedFile& f : kApiText)
        for (std::string& p : reg.Describe({reinterpret_cast<const char*>(f.bytes), f.size}))
            problems.push_back(std::string(f.path) + " " + p);
    return problems;
}

void Install() {
    LuaMgr::SetRegistration(RegisterAll);
    startup::Hooks hooks;
    hooks.prepareLog = [] { LogTools::EnableLog(false); };  // the log folder
    hooks.startLog = [] { LogTools::StartLog(); };          // the day's file from now on
    hooks.initStatistics = [] {
        // The instance may be missing, in which case OnInit is skipped, but the static
        // AppForceTiming below is set all the same.
        if (auto* statistics = UserStatisticMgr::Inst()) statistics->OnInit();
        UserStatisticMgr::AppForceTiming = 1;
    };
    hooks.forwardAppPause = [](bool paused) {
        // A pause or resume that comes while there is no statistics instance is dropped, not kept
        // for later.
        if (auto* statistics = UserStatisticMgr::Inst()) statistics->AppForce(paused);
    };
    startup::Install(std::move(hooks));
}

}  // namespace vell::shell
