#include "sdk/NativePlugin.h"

#include <map>

#include "sdk/DesktopPlugin.h"

namespace vell {

namespace {
std::map<std::string, PluginRegistry::Factory>& Factories() {
    static std::map<std::string, PluginRegistry::Factory> factories{
        {DesktopPlugin::kClassName, [] { return std::make_unique<DesktopPlugin>(); }},
    };
    return factories;
}
}  // namespace

void PluginRegistry::Register(const std::string& className, Factory factory) {
    Factories()[className] = std::move(factory);
}

std::unique_ptr<NativePlugin> PluginRegistry::Create(const std::string& className) {
    const std::string& name = className.empty() ? std::string(DesktopPlugin::kClassName) : className;
    auto it = Factories().find(name);
    if (it == Factories().end()) throw PluginError("plug-in class not found: " + className);
    return it->second();
}

}  // namespace vell
