#pragma once

#include "vell/BuildSettings.h"

namespace vell {

// Build constants read by scripts.
struct Const {
    static constexpr const char* AppPackageName = build::AppPackageName;
    // The launcher's scene object, through which the native plug-in reaches the launcher.
    static constexpr const char* SDKMasterFileName = "GameHelper";
};

}  // namespace vell
