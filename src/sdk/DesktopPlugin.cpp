#include "sdk/DesktopPlugin.h"

#include <fstream>
#include <iterator>

#include "engine/Folders.h"
#include "engine/Log.h"
#include "util/FileIO.h"

namespace vell {

std::optional<std::vector<uint8_t>> DesktopPlugin::ReadPackaged(const std::string& path) {
    if (!IsSafeRelativePath(path)) {
        engine::Log::Warning("DesktopPlugin: refused packaged path outside StreamingAssets: " + path);
        return std::nullopt;
    }
    auto text = ReadWholeFile(engine::Application::streamingAssetsPath() + "/" + path);
    if (!text) return std::nullopt;
    return std::vector<uint8_t>(text->begin(), text->end());
}

PluginValue DesktopPlugin::Call(const std::string& method, const std::vector<std::string>& args) {
    const std::string arg = args.empty() ? std::string() : args.front();
    if (method == "NSReadAssetFile") {
        auto bytes = ReadPackaged(arg);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }
    if (method == "NSReadAssetFileByByte") {
        auto bytes = ReadPackaged(arg);
        if (!bytes) return std::monostate{};
        return std::move(*bytes);
    }
    static const char* const kRequests[] = {
        "NSInit",  "NSMessage", "NSRequestSdkLogin", "NSLogin", "NSRequestSdkSwitchAccount", "NSSwitchAccount",
        "NSRequestSdkLogout", "NSLogout", "NSRequestSdkExit", "NSExit", "NSRequestSdkPay", "NSPay",
        "NSPayFinish", "NSExcFunction",
    };
    for (const char* m : kRequests) {
        if (method == m) {
            // Payloads may carry signatures and tokens: only their size is logged.
            engine::Log::Info("DesktopPlugin." + method + " (" + std::to_string(arg.size()) + " bytes)");
            return std::string();
        }
    }
    throw PluginError("plug-in method not found: " + method);
}

}  // namespace vell
