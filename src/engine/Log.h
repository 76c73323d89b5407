#pragma once

// The engine log: five kinds of message, a subscription for listeners and a stderr sink.
//
// Safe from any thread. Messages written on the main thread reach subscribers at once;
// messages from other threads are queued and reach subscribers on the main thread when
// the frame loop drains the queue (once per frame), so listeners never run on a worker
// or socket thread. The stderr sink writes every message immediately, under a lock.

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

enum class LogType : int { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

const char* LogTypeName(LogType type);

using LogHandler = std::function<void(const std::string& text, const std::string& stackTrace, LogType type)>;

// An error raised by a game's script, told in the script's own words: what() is the script's
// message ("Pulse.lua:6: boom"), traceback() the script's frames at the error, one a line. The
// log shows the two without a C++ type name.
class ScriptError : public std::runtime_error {
public:
    explicit ScriptError(const std::string& message, std::string traceback = {})
        : std::runtime_error(message), traceback_(std::move(traceback)) {}
    const std::string& traceback() const noexcept { return traceback_; }

private:
    std::string traceback_;
};

class Log {
public:
    static void Write(LogType type, std::string text, std::string stackTrace = {});
    static void Info(std::string text) { Write(LogType::Log, std::move(text)); }
    static void Warning(std::string text) { Write(LogType::Warning, std::move(text)); }
    static void Error(std::string text) { Write(LogType::Error, std::move(text)); }
    static void Assert(std::string text) { Write(LogType::Assert, std::move(text)); }
    // Logs an exception with its type and message; a ScriptError with its message, then `where`
    // and its traceback as the stack, and the script-error handler hears of it.
    static void Exception(const std::exception& e, std::string_view where = {});
    static void Exception(std::exception_ptr e, std::string_view where = {});
    // Called on the main thread after a ScriptError that nothing handled was logged; empty for none.
    static void SetScriptErrorHandler(std::function<void()> handler);

    // Returns an id for Unsubscribe.
    static int Subscribe(LogHandler handler);
    static void Unsubscribe(int id);

    static void SetStderr(bool enabled);
    // Whether ordinary messages (kind Log) are shown on stderr; the other kinds always are.
    static void SetStderrFilter(bool showInfo);
    // While on, a message of another kind than Log that stderr showed within the last second is
    // not shown again: a line "... (repeated N times in the last second)" stands for the repeats,
    // once a second while they go on. Subscribers still get every message. Turning it off shows
    // the counts that wait.
    static void SetStderrCollapsesRepeats(bool on);

    // The thread that owns the subscribers; the first caller of Drain by default.
    static void SetMainThread();
    static bool OnMainThread();
    // Delivers messages queued by other threads (called by the frame loop).
    static void Drain();
};

}  // namespace engine
