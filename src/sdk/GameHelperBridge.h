#pragma once

// The shell's one way into the native plug-in: each call makes a new plug-in object of
// the class named by the text resource "Android", calls one method and drops the object.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/NativePlugin.h"

namespace vell {

class GameHelperBridge {
public:
    // The plug-in's class name: the whole text resource "Android", read once.
    static const std::string& androidJavaBridge();
    static PluginValue AndroidCall(const std::string& methodName, const std::vector<std::string>& args);
    static std::string AndroidCallText(const std::string& methodName, const std::vector<std::string>& args);
    // The method's bytes (a text's bytes), or none when it answered nothing.
    static std::optional<std::vector<uint8_t>> AndroidCallBytes(const std::string& methodName,
                                                                const std::vector<std::string>& args);

    void NSInit(const std::string& json);
    std::string NSMessage(const std::string& json);
    std::string NSReadAssetFile(const std::string& json);
    // None for a file that is not there, so it is told apart from an empty one.
    std::optional<std::vector<uint8_t>> NSReadAssetFileByByte(const std::string& json);
    std::string NSRequestSdkLogin(const std::string& json);
    bool NSLogin(const std::string& json);
    std::string NSRequestSdkSwitchAccount(const std::string& json);
    bool NSSwitchAccount(const std::string& json);
    std::string NSRequestSdkLogout(const std::string& json);
    bool NSLogout(const std::string& json);
    std::string NSRequestSdkExit(const std::string& json);
    bool NSExit(const std::string& json);
    std::string NSRequestSdkPay(const std::string& json);
    bool NSPay(const std::string& json);
    bool NSPayFinish(const std::string& json);
    void NSExcFunction(const std::string& json);

    // Forgets the cached class name (tests).
    static void ResetForTests();
};

}  // namespace vell
