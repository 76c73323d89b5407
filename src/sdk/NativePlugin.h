#pragma once

// The native platform plug-in: the device-side class of the publisher's SDK, called by
// method name. Off the device a substitute stands in; plug-in classes register here by
// the class name that the text resource "Android" gives.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace vell {

// A plug-in method's result: nothing, a text or a byte array.
using PluginValue = std::variant<std::monostate, std::string, std::vector<uint8_t>>;

class NativePlugin {
public:
    virtual ~NativePlugin() = default;
    // Calls `method` with `args`; a method the plug-in lacks throws PluginError.
    virtual PluginValue Call(const std::string& method, const std::vector<std::string>& args) = 0;
};

class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PluginRegistry {
public:
    using Factory = std::function<std::unique_ptr<NativePlugin>()>;
    static void Register(const std::string& className, Factory factory);
    // A new plug-in object of the class; throws PluginError when no implementation serves it.
    // The empty name stands for the desktop plug-in.
    static std::unique_ptr<NativePlugin> Create(const std::string& className);
};

}  // namespace vell
