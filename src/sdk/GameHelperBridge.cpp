#include "sdk/GameHelperBridge.h"

#include "engine/Folders.h"
#include "engine/Session.h"

namespace vell {

namespace {
std::string& CachedClass() {
    static std::string name;
    return name;
}
}  // namespace

const std::string& GameHelperBridge::androidJavaBridge() {
    std::string& cached = CachedClass();
    if (cached.empty()) {
        if (auto res = engine::Resources::LoadText("Android")) cached = res->text;
    }
    return cached;
}

void GameHelperBridge::ResetForTests() { CachedClass().clear(); }

PluginValue GameHelperBridge::AndroidCall(const std::string& methodName, const std::vector<std::string>& args) {
    // A replay compares the call; the desktop plug-in answers it from the recording.
    if (engine::Session* s = engine::Session::Active()) {
        std::string bytes;
        if (args.size() == 1)
            bytes = args.front();
        else
            for (const std::string& a : args) engine::PutBytes(bytes, a);
        s->Sends({engine::SessionSend::Kind::PluginCall, methodName, std::move(bytes)});
    }
    auto plugin = PluginRegistry::Create(androidJavaBridge());
    return plugin->Call(methodName, args);
}

std::string GameHelperBridge::AndroidCallText(const std::string& methodName, const std::vector<std::string>& args) {
    PluginValue v = AndroidCall(methodName, args);
    if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
    if (auto* b = std::get_if<std::vector<uint8_t>>(&v)) return std::string(b->begin(), b->end());
    return {};
}

std::optional<std::vector<uint8_t>> GameHelperBridge::AndroidCallBytes(const std::string& methodName,
                                                                       const std::vector<std::string>& args) {
    PluginValue v = AndroidCall(methodName, args);
    if (auto* b = std::get_if<std::vector<uint8_t>>(&v)) return std::move(*b);
    if (auto* s = std::get_if<std::string>(&v)) return std::vector<uint8_t>(s->begin(), s->end());
    return std::nullopt;
}

void GameHelperBridge::NSInit(const std::string& json) { AndroidCall("NSInit", {json}); }
std::string GameHelperBridge::NSMessage(const std::string& json) { return AndroidCallText("NSMessage", {json}); }
std::string GameHelperBridge::NSReadAssetFile(const std::string& json) {
    return AndroidCallText("NSReadAssetFile", {json});
}
std::optional<std::vector<uint8_t>> GameHelperBridge::NSReadAssetFileByByte(const std::string& json) {
    return AndroidCallBytes("NSReadAssetFileByByte", {json});
}
std::string GameHelperBridge::NSRequestSdkLogin(const std::string& json) {
    return AndroidCallText("NSRequestSdkLogin", {json});
}
bool GameHelperBridge::NSLogin(const std::string& json) {
    AndroidCall("NSLogin", {json});
    return true;
}
std::string GameHelperBridge::NSRequestSdkSwitchAccount(const std::string& json) {
    return AndroidCallText("NSRequestSdkSwitchAccount", {json});
}
bool GameHelperBridge::NSSwitchAccount(const std::string& json) {
    AndroidCall("NSSwitchAccount", {json});
    return true;
}
std::string GameHelperBridge::NSRequestSdkLogout(const std::string& json) {
    return AndroidCallText("NSRequestSdkLogout", {json});
}
bool GameHelperBridge::NSLogout(const std::string& json) {
    AndroidCall("NSLogout", {json});
    return true;
}
std::string GameHelperBridge::NSRequestSdkExit(const std::string& json) {
    return AndroidCallText("NSRequestSdkExit", {json});
}
bool GameHelperBridge::NSExit(const std::string& json) {
    AndroidCall("NSExit", {json});
    return true;
}
std::string GameHelperBridge::NSRequestSdkPay(const std::string& json) {
    return AndroidCallText("NSRequestSdkPay", {json});
}
bool GameHelperBridge::NSPay(const std::string& json) {
    AndroidCall("NSPay", {json});
    return true;
}
bool GameHelperBridge::NSPayFinish(const std::string& json) {
    AndroidCall("NSPayFinish", {json});
    return true;
}
void GameHelperBridge::NSExcFunction(const std::string& json) { AndroidCall("NSExcFunction", {json}); }

}  // namespace vell
