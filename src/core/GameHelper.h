#pragma once

// The launcher: on creation it settles the process (persistent object "GameHelper", frame
// rate, touch input, plug-in bridge); before its first frame it creates the launch unit
// from the launch script and calls its `Launch`, which requires the module `main`.

#include <memory>
#include <string>

#include "engine/GameObject.h"
#include "sdk/GameHelperBridge.h"

namespace vell {

class GameHelper : public engine::Behaviour {
public:
    // The launch script: a format text with the three banner marks and the platform tag.
    static std::string LaunchScript(const std::string& platform);

    GameHelperBridge* bridge() const { return bridge_.get(); }

    // Set when the start-up before the first frame failed; the message names the chunk.
    static bool LaunchFailed() { return launchFailed_; }
    static const std::string& LaunchError() { return launchError_; }

protected:
    void Awake() override;
    void Start() override;

private:
    void bindWithSdk();
    void nativeInit();

    std::unique_ptr<GameHelperBridge> bridge_;
    static inline bool launchFailed_ = false;
    static inline std::string launchError_;
};

}  // namespace vell
