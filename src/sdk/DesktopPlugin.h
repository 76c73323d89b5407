#pragma once

// The desktop substitute of the native plug-in: packaged files come from the application's
// StreamingAssets folder; SDK requests are answered as the desktop SDK's answers say
// (DesktopSdk), their results delivered to the launcher's entry points in later frames.

#include <optional>

#include "sdk/NativePlugin.h"

namespace vell {

struct SdkAnswer;

class DesktopPlugin : public NativePlugin {
public:
    static constexpr const char* kClassName = "vell.DesktopPlugin";

    PluginValue Call(const std::string& method, const std::vector<std::string>& args) override;

    // The packaged file at `path` (relative to StreamingAssets), or none. Paths that are
    // absolute or hold "..", a backslash or a NUL are refused with a log line.
    static std::optional<std::vector<uint8_t>> ReadPackaged(const std::string& path);

private:
    // Starts the answer's deliveries on the launcher; they arrive frames later, never now.
    static void Schedule(const std::string& method, SdkAnswer answer);
};

}  // namespace vell
