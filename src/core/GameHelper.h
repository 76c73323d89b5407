#pragma once

// The launcher: on creation it settles the process (persistent object "GameHelper", frame
// rate, touch input, plug-in bridge); before its first frame it creates the launch unit
// from the launch script, binds the SDK functions into it and calls its `Launch`, which
// requires the module `main`. Its SDK role comes from SdkHelper.

#include <functional>
#include <string>

#include "sdk/SdkHelper.h"

namespace vell {

class GameHelper : public SdkHelper {
public:
    // The launch script: a format text with the three banner marks and the platform tag.
    static std::string LaunchScript(const std::string& platform);

    // Set when the start-up before the first frame failed; the message names the chunk.
    static bool LaunchFailed() { return launchFailed_; }
    // What the launcher does once the launch unit is ready, in place of calling its `Launch`
    // (`vell test` runs a game's tests there). Empty: `Launch`.
    static inline std::function<void()> launchInstead;
    static const std::string& LaunchError() { return launchError_; }

    // Its first-frame hook is the game's start-up.
    std::string HookWhere(const char* hook) const override;

protected:
    void Awake() override;
    void Start() override;
    // The definition sAccountUrl, as the application manager read it.
    std::string AccountUrl() const override;

private:
    static inline bool launchFailed_ = false;
    static inline std::string launchError_;
};

}  // namespace vell
