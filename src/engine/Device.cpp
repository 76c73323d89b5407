#include "engine/Device.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>
#include <string_view>

#include "engine/Session.h"
#include "engine/Store.h"

namespace engine {

namespace {

std::string Trim(std::string_view s) {
    const char* ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

std::string FirstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return Trim(line);
}

bool IsDeviceId(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string NewDeviceId() {
    static const char digits[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 4; ++i) {
        auto word = static_cast<uint32_t>(Entropy());
        for (int j = 0; j < 8; ++j, word >>= 4) id += digits[word & 0xf];
    }
    return id;
}

// The value of KEY=VALUE in an os-release file, its quotes and escapes removed.
std::string OsReleaseValue(const char* path, std::string_view key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=')
            continue;
        std::string v = Trim(std::string_view(line).substr(key.size() + 1));
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
            std::string out;
            for (size_t i = 1; i + 1 < v.size(); ++i) {
                if (v[i] == '\\' && i + 2 < v.size()) ++i;
                out += v[i];
            }
            return out;
        }
        return v;
    }
    return {};
}

}  // namespace

std::string SystemInfo::deviceUniqueIdentifier() {
    static std::mutex mutex;  // two first callers must not make two identifiers
    std::lock_guard lock(mutex);
    std::string id = PlayerPrefs::GetString(kDeviceIdKey);
    if (IsDeviceId(id)) return id;
    id = NewDeviceId();
    PlayerPrefs::SetString(kDeviceIdKey, id);
    PlayerPrefs::Save();
    return id;
}

std::string SystemInfo::deviceModel() {
    return SessionText(SessionChannel::Device, []() -> std::string {
        std::string model = FirstLine("/sys/devices/virtual/dmi/id/product_name");
        return model.empty() ? "PC" : model;
    });
}

std::string SystemInfo::deviceName() {
    return SessionText(SessionChannel::Device, []() -> std::string {
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) != 0) return "localhost";
        return name;
    });
}

int SystemInfo::deviceType() {
    return static_cast<int>(DeviceType::Desktop);
}

std::string SystemInfo::operatingSystem() {
    return SessionText(SessionChannel::Device, []() -> std::string {
        std::string out = "Linux";
        utsname u{};
        if (uname(&u) == 0) {
            out = u.sysname;
            // "6.1.0-18-amd64" -> "6.1.0"
            std::string_view release(u.release);
            size_t n = release.find_first_not_of("0123456789.");
            release = release.substr(0, n);
            if (!release.empty()) {
                out += ' ';
                out.append(release);
            }
        }
        std::string pretty = OsReleaseValue("/etc/os-release", "PRETTY_NAME");
        if (pretty.empty()) pretty = OsReleaseValue("/usr/lib/os-release", "PRETTY_NAME");
        if (!pretty.empty()) out += " " + pretty;
        return out;
    });
}

int SystemInfo::systemMemorySize() {
    return SessionValue<int>(SessionChannel::Device, []() -> int {
        long pages = sysconf(_SC_PHYS_PAGES);
        long pageSize = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0) return 0;
        return static_cast<int>(static_cast<long long>(pages) * pageSize / (1024 * 1024));
    });
}

std::string SystemInfo::processorType() {
    return SessionText(SessionChannel::Device, []() -> std::string {
        std::ifstream in("/proc/cpuinfo");
        std::string line;
        std::string fallback;
        while (std::getline(in, line)) {
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string key = Trim(std::string_view(line).substr(0, colon));
            std::string value = Trim(std::string_view(line).substr(colon + 1));
            if (value.empty()) continue;
            if (key == "model name") return value;
            // Some ARM kernels give no model name, only these.
            if (fallback.empty() && (key == "Hardware" || key == "Processor" || key == "cpu model"))
                fallback = value;
        }
        if (!fallback.empty()) return fallback;
        utsname u{};
        return uname(&u) == 0 ? std::string(u.machine) : std::string("Unknown");
    });
}

int SystemInfo::processorCount() {
    return SessionValue<int>(SessionChannel::Device, []() -> int {
        long n = sysconf(_SC_NPROCESSORS_ONLN);
        return n > 0 ? static_cast<int>(n) : 1;
    });
}

std::string SystemInfo::graphicsDeviceName() {
    return "Null Device";
}
int SystemInfo::graphicsDeviceType() {
    return static_cast<int>(GraphicsDeviceType::Null);
}
std::string SystemInfo::graphicsDeviceVersion() {
    return "Null";
}
int SystemInfo::graphicsMemorySize() {
    return 0;
}
std::string SystemInfo::platform() {
    return "Linux";
}

}  // namespace engine
