#pragma once

// The engine log: five kinds of message, a subscription for listeners and a stderr sink.
//
// Safe from any thread. Messages written on the main thread reach subscribers at once;
// messages from other threads are queued and reach subscribers on the main thread when
// the frame loop drains the queue (once per frame), so listeners never run on a worker
// or socket thread. The stderr sink writes every message immediately, under a lock.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogType : int { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

const char* LogTypeName(LogType type);

using LogHandler = std::function<void(const std::string& text, const std::string& stackTrace, LogType type)>;

class Log {
public:
    static void Write(LogType type, std::string text, std::string stackTrace = {});
    static void Info(std::string text) { Write(LogType::Log, std::move(text)); }
    static void Warning(std::string text) { Write(LogType::Warning, std::move(text)); }
    static void Error(std::string text) { Write(LogType::Error, std::move(text)); }
    static void Assert(std::string text) { Write(LogType::Assert, std::move(text)); }
    // Logs an exception with its type and message.
    static void Exception(const std::exception& e, std::string_view where = {});
    static void Exception(std::exception_ptr e, std::string_view where = {});

    // Returns an id for Unsubscribe.
    static int Subscribe(LogHandler handler);
    static void Unsubscribe(int id);

    static void SetStderr(bool enabled);
    // Whether ordinary messages (kind Log) are shown on stderr; the other kinds always are.
    static void SetStderrFilter(bool showInfo);

    // The thread that owns the subscribers; the first caller of Drain by default.
    static void SetMainThread();
    static bool OnMainThread();
    // Delivers messages queued by other threads (called by the frame loop).
    static void Drain();
};

}  // namespace engine
