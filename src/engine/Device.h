#pragma once

// What the engine can tell about the machine it runs on. The headless engine draws
// nothing, so the graphics device is the null device.

#include <string>

namespace engine {

// Device kinds, in the platform's numbering.
enum class DeviceType : int { Unknown = 0, Handheld = 1, Console = 2, Desktop = 3 };

// Graphics interfaces, in the platform's numbering; the headless engine has only the null one.
enum class GraphicsDeviceType : int { Null = 4 };

class SystemInfo {
public:
    // 32 lower-case hexadecimal digits, made at random once and kept in the persistent
    // store (needs Application::Configure), so it stays the same across runs.
    static std::string deviceUniqueIdentifier();
    static std::string deviceModel();            // the DMI product name, or "PC"
    static std::string deviceName();             // the host name
    static int deviceType();                     // DeviceType::Desktop
    static std::string operatingSystem();        // e.g. "Linux 6.1.0 Debian GNU/Linux 12 (bookworm)"
    static int systemMemorySize();               // megabytes
    static std::string processorType();          // the processor's model name
    static int processorCount();                 // at least 1
    static std::string graphicsDeviceName();     // "Null Device"
    static int graphicsDeviceType();             // GraphicsDeviceType::Null
    static std::string graphicsDeviceVersion();  // "Null"
    static int graphicsMemorySize();             // megabytes: 0
    static std::string platform();               // "Linux"

    // The key of the device identifier in the persistent store.
    static constexpr const char* kDeviceIdKey = "engine.deviceUniqueIdentifier";
};

}  // namespace engine
