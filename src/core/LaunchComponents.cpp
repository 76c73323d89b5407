#include "core/LaunchComponents.h"

#include "core/StartupSteps.h"

namespace vell {

void Game::Awake() { AppMgr::SetWorkingModel(LauncModel::Release); }

void Game::Start() {
    startup::InitLanguage();
    startup::InitStatistics();
    _bUseAppPause = true;
    if (auto* o = obj.Get()) o->SetActive(true);
}

void Game::OnApplicationPause(bool paused) {
    if (_bUseAppPause) startup::ForwardAppPause(paused);
}

void Main::Awake() { AppMgr::SetWorkingModel(model); }

void Main::Start() {
    if (auto* o = obj.Get()) o->SetActive(true);
}

}  // namespace vell
