#pragma once

// The desktop substitute of the native plug-in: packaged files come from the
// application's StreamingAssets folder; SDK requests are logged and answered empty.

#include <optional>

#include "sdk/NativePlugin.h"

namespace vell {

class DesktopPlugin : public NativePlugin {
public:
    static constexpr const char* kClassName = "vell.DesktopPlugin";

    PluginValue Call(const std::string& method, const std::vector<std::string>& args) override;

    // The packaged file at `path` (relative to StreamingAssets), or none. Paths that are
    // absolute or hold "..", a backslash or a NUL are refused with a log line.
    static std::optional<std::vector<uint8_t>> ReadPackaged(const std::string& path);
};

}  // namespace vell
