#pragma once

// The launch components: one of them sits in the first scene, fixes the working model
// and activates the launcher object. `Game` serves release builds, `Main` developer builds.

#include "core/AppMgr.h"
#include "engine/GameObject.h"

namespace vell {

class Game : public engine::Behaviour {
public:
    LauncModel model = LauncModel::Release;  // set in the scene, not read by Game
    engine::Ref<engine::GameObject> obj;     // the launcher object
    bool _bUseAppPause = false;

protected:
    void Awake() override;
    void Start() override;
    void OnApplicationPause(bool paused) override;
};

class Main : public engine::Behaviour {
public:
    LauncModel model = LauncModel::Developer;
    engine::Ref<engine::GameObject> obj;

protected:
    void Awake() override;
    void Start() override;
};

}  // namespace vell
