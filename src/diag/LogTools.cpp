#include "diag/LogTools.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "engine/Folders.h"
#include "engine/Store.h"
#include "engine/Text.h"

namespace vell {

namespace fs = std::filesystem;

#if defined(__APPLE__) && defined(VELL_IOS)
LogTools::Platform LogTools::platform = LogTools::Platform::IOS;
#else
LogTools::Platform LogTools::platform = LogTools::Platform::Android;
#endif

namespace {

std::atomic<bool> gEnabled{false};
int gSubscription = 0;
// Guards the paths and the files: Log() may run on several threads at once.
std::mutex gFileMutex;
// Set while the filter hands a message on, so a callback that logs does not feed itself.
thread_local bool tInFilter = false;

// A name that may stand inside LOG_DIR: not blank, no folder separators, no way up. The log
// file may not take the settings file's name: its lines would land in the settings.
bool UsableName(const char* key, const std::string& s) {
    if (engine::IsBlank(s) || s == ".") return false;
    if (std::string_view(key) == LogTools::logNamekey && s == LogTools::logSetting) return false;
    return s.find('/') == std::string::npos && s.find('\\') == std::string::npos &&
           s.find("..") == std::string::npos && s.find('\0') == std::string::npos;
}

std::string StoredName(const char* key, const char* fallback) {
    if (engine::PlayerPrefs::HasKey(key)) {
        std::string v = engine::PlayerPrefs::GetString(key);
        if (UsableName(key, v)) return v;
        engine::PlayerPrefs::DeleteKey(key);
    }
    return fallback;
}

// Stores `v` unless it is the default or unusable; returns the name in use.
std::string StoreName(const char* key, const char* fallback, const std::string& v) {
    if (v == fallback || !UsableName(key, v)) {
        engine::PlayerPrefs::DeleteKey(key);
        return fallback;
    }
    engine::PlayerPrefs::SetString(key, v);
    engine::PlayerPrefs::Save();
    return v;
}

std::tm RealLocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

void WriteAll(int fd, const std::string& bytes, const fs::path& file) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "cannot write " + file.string());
        }
        done += static_cast<size_t>(n);
    }
}

// Opens, appends and closes: a tester may take the file away at any moment.
void AppendLine(const std::string& folderPath, const std::string& fileName, const std::string& szLog) {
    const std::tm t = LogTools::localNow ? LogTools::localNow() : RealLocalNow();
    const fs::path dayFolder = fs::path(folderPath) / LogTools::DayFolderName(t);
    fs::create_directories(dayFolder);
    const fs::path file = dayFolder / fileName;
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    struct stat st {};
    std::string bytes;
    if (::fstat(fd, &st) == 0 && st.st_size == 0) bytes = "\xEF\xBB\xBF";
    bytes += szLog;
    bytes += " --";
    bytes += LogTools::DateTimeText(t);
    bytes += "\r\n";
    try {
        WriteAll(fd, bytes, file);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot write " + file.string());
}

}  // namespace

bool LogTools::IsEnableLog() {
    return gEnabled.load();
}

std::string LogTools::LOG_DIR() {
    switch (platform) {
        case Platform::Android:
            return engine::Application::temporaryCachePath() + "/";
        case Platform::IOS:
            return engine::Application::persistentDataPath() + "/";
        case Platform::Other:
            break;
    }
    return engine::Application::dataPath() + "/../";
}

std::string LogTools::LogFolderName() {
    return StoredName(logFolderkey, logFolder);
}

void LogTools::SetLogFolderName(const std::string& v) {
    std::string name = StoreName(logFolderkey, logFolder, v);
    std::lock_guard lock(gFileMutex);
    useLogFolderPath = LOG_DIR() + name;
}

std::string LogTools::LogFileName() {
    return StoredName(logNamekey, logName);
}

void LogTools::SetLogFileName(const std::string& v) {
    std::string name = StoreName(logNamekey, logName, v);
    std::lock_guard lock(gFileMutex);
    useLogFilePath = name;
}

void LogTools::ComputePaths() {
    std::string folder = LOG_DIR() + LogFolderName();
    std::string file = LogFileName();
    std::lock_guard lock(gFileMutex);
    useLogFolderPath = std::move(folder);
    useLogFilePath = std::move(file);
}

void LogTools::EnableLog(bool init) {
    ComputePaths();
    std::error_code ec;
    if (!fs::is_directory(useLogFolderPath, ec)) fs::create_directories(useLogFolderPath, ec);
    if (ec && LogFolderName() != logFolder) {
        // A stored name the file system refuses (too long, say) counts as none, or no start
        // would ever log again. It goes once the default name is known to work.
        const std::string refused = useLogFolderPath;
        const std::string fallback = LOG_DIR() + logFolder;
        fs::create_directories(fallback);
        engine::PlayerPrefs::DeleteKey(logFolderkey);
        engine::PlayerPrefs::Save();
        engine::Log::Warning("LogTools: cannot create the log folder " + refused + " (" + ec.message() +
                             "); the folder name " + logFolder + " is used instead");
        ComputePaths();
    } else if (ec) {
        throw fs::filesystem_error("cannot create the log folder", useLogFolderPath, ec);
    }
    if (init) StartLog();
}

void LogTools::StartLog() {
    ComputePaths();
    std::error_code ec;
    if (!fs::is_directory(useLogFolderPath, ec)) return;
    if (gEnabled.load()) return;
    gEnabled = true;

    std::string setting;
    {
        std::ifstream in(fs::path(useLogFolderPath) / logSetting, std::ios::binary);
        if (in) setting.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The file only switches kinds on; a name it no longer holds leaves its switch as it was.
    auto set = [&](bool& on, const char* name) {
        if (setting.find(name) != std::string::npos) on = true;
    };
    set(_useError, "_useError");
    set(_useAssert, "_useAssert");
    set(_useWarning, "_useWarning");
    set(_useLog, "_useLog");
    set(_useException, "_useException");

    gSubscription = engine::Log::Subscribe(&LogTools::OnLogMessage);
}

void LogTools::StopLog() {
    if (!gEnabled.load()) return;
    gEnabled = false;
    engine::Log::Unsubscribe(gSubscription);
    gSubscription = 0;
}

void LogTools::DestroyLog() {
    if (useLogFolderPath.empty() || !fs::exists(useLogFolderPath)) return;
    StopLog();
    fs::remove(useLogFolderPath);
}

void LogTools::Reset() {
    SetLogFolderName("");
    SetLogFileName("");
}

bool LogTools::KindEnabled(engine::LogType type) {
    switch (type) {
        case engine::LogType::Error:
            return useError || _useError;
        case engine::LogType::Assert:
            return useAssert || _useAssert;
        case engine::LogType::Warning:
            return useWarning || _useWarning;
        case engine::LogType::Log:
            return useLog || _useLog;
        case engine::LogType::Exception:
            return useException || _useException;
    }
    return false;
}

void LogTools::OnLogMessage(const std::string& text, const std::string& stackTrace, engine::LogType type) {
    if (!gEnabled.load() || tInFilter) return;
    if (!KindEnabled(type)) return;
    tInFilter = true;
    struct Reset {
        ~Reset() { tInFilter = false; }
    } reset;
    if (customMsgReceived) {
        customMsgReceived(text, stackTrace, type);
        return;
    }
    std::lock_guard lock(gFileMutex);  // the message and its stack trace stay together
    AppendLine(useLogFolderPath, useLogFilePath, std::string("[") + engine::LogTypeName(type) + "]:" + text);
    AppendLine(useLogFolderPath, useLogFilePath, stackTrace);
}

void LogTools::Log(const std::string& szLog) {
    if (!gEnabled.load()) return;
    std::lock_guard lock(gFileMutex);
    AppendLine(useLogFolderPath, useLogFilePath, szLog);
}

std::string LogTools::DayFilePath() {
    const std::tm t = localNow ? localNow() : RealLocalNow();
    return (fs::path(LOG_DIR() + LogFolderName()) / DayFolderName(t) / LogFileName()).lexically_normal().string();
}

std::string LogTools::DayFolderName(const std::tm& t) {
    return fmt::format("{}-{}-{}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string LogTools::DateTimeText(const std::tm& t) {
    int hour12 = t.tm_hour % 12;
    if (hour12 == 0) hour12 = 12;
    return fmt::format("{}/{}/{} {}:{:02}:{:02} {}", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900, hour12,
                       t.tm_min, t.tm_sec, t.tm_hour < 12 ? "AM" : "PM");
}

}  // namespace vell
