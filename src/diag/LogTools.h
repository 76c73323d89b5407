#pragma once

// Copies the engine's log messages into dated text files for testers:
//   LOG_DIR + LogFolderName + "/" + Y-M-D + "/" + LogFileName
// Logging runs only once the log folder exists (EnableLog creates it) and StartLog has
// subscribed to the engine log. Which kinds are written is decided by the public switches
// and by switch names found in the log folder's "Setting.txt".
//
// Threads: the engine delivers its messages on the main thread; Log() may be called from
// any thread and appends each line whole, under one lock.

#include <ctime>
#include <functional>
#include <string>

#include "engine/Log.h"

namespace vell {

class LogTools {
public:
    static constexpr const char* logNamekey = "CsLogOuTKeY";
    static constexpr const char* logName = "Log.txt";
    static constexpr const char* logFolderkey = "CsLogFoldeROuTKeY";
    static constexpr const char* logFolder = "Log";
    static constexpr const char* logSetting = "Setting.txt";

    // Where LOG_DIR lies. The shell runs as Android (its platform tag is "_ANDROID") everywhere
    // but in an iOS build.
    enum class Platform { Android, IOS, Other };
    static Platform platform;

    static inline std::string useLogFilePath;    // the log file's name in use
    static inline std::string useLogFolderPath;  // full path of the log folder in use

    static inline bool useError = true;
    static inline bool useAssert = false;
    static inline bool useWarning = false;
    static inline bool useLog = true;
    static inline bool useException = true;

    // When set, receives the messages that pass the switches instead of the file.
    using MsgReceived =
        std::function<void(const std::string& text, const std::string& stackTrace, engine::LogType type)>;
    static inline MsgReceived customMsgReceived;

    static bool IsEnableLog();

    // Android: temporary cache + "/"; iOS: writable data + "/"; elsewhere: application data + "/../".
    static std::string LOG_DIR();

    // The stored names, or the defaults "Log" and "Log.txt". A blank stored name, one that
    // would leave LOG_DIR ("/", "\", ".."), or a file name "Setting.txt" counts as none and is
    // deleted; so does a folder name that EnableLog cannot create while "Log" works.
    static std::string LogFolderName();
    static void SetLogFolderName(const std::string& v);
    static std::string LogFileName();
    static void SetLogFileName(const std::string& v);

    // Computes the paths and creates the log folder (std::filesystem::filesystem_error when
    // even the default one cannot be made); starts logging when `init`.
    static void EnableLog(bool init);
    static void StartLog();
    static void StopLog();
    // Stops logging and deletes the log folder; fails (std::filesystem::filesystem_error)
    // when the folder is not empty.
    static void DestroyLog();
    // Forgets both stored names.
    static void Reset();

    // Appends szLog + " --" + local date and time + CR LF to the day's file (UTF-8, a new
    // file starting with a byte-order mark). Does nothing while logging is off; failures
    // to create the folder or write the file are raised (std::system_error).
    static void Log(const std::string& szLog);

    // The file that Log() appends to today, from the stored names: log folder / Y-M-D / file.
    static std::string DayFilePath();

    // The day folder's name, "2024-3-7", and the time stamp's text, "3/7/2024 2:05:09 PM".
    static std::string DayFolderName(const std::tm& t);
    static std::string DateTimeText(const std::tm& t);
    // The local time used by Log(); tests replace it.
    static inline std::function<std::tm()> localNow;

    // The message filter on the engine log subscription.
    static void OnLogMessage(const std::string& text, const std::string& stackTrace, engine::LogType type);

private:
    static void ComputePaths();
    static bool KindEnabled(engine::LogType type);

    static inline bool _useError = false;
    static inline bool _useAssert = false;
    static inline bool _useWarning = false;
    static inline bool _useLog = false;
    static inline bool _useException = false;
};

}  // namespace vell
