#include "engine/Log.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <vector>

#include "engine/TypeName.h"

namespace engine {

namespace {

struct Subscriber {
    int id;
    LogHandler handler;
};

struct Message {
    LogType type;
    std::string text;
    std::string stack;
};

struct LogState {
    std::mutex mutex;  // guards everything below
    std::vector<std::shared_ptr<Subscriber>> subscribers;
    std::deque<Message> pending;
    int nextId = 1;
    bool stderrEnabled = true;
    bool stderrInfo = true;
    bool hasMainThread = false;
    std::thread::id mainThread;
};

LogState& State() {
    static LogState* state = new LogState();  // lives past static destruction: threads may log late
    return *state;
}

// Appends `text` and a line end. A NUL is shown as the two characters \0: a terminal, and
// anything reading the stream as C text, would lose the rest of the line.
void AppendStderrLine(std::string& out, std::string_view text) {
    for (size_t nul; (nul = text.find('\0')) != std::string_view::npos; text.remove_prefix(nul + 1)) {
        out.append(text.substr(0, nul));
        out += "\\0";
    }
    out.append(text);
    out += '\n';
}

void Deliver(const Message& m) {
    std::vector<std::shared_ptr<Subscriber>> snapshot;
    {
        std::lock_guard lock(State().mutex);
        snapshot = State().subscribers;
    }
    for (auto& s : snapshot) {
        try {
            s->handler(m.text, m.stack, m.type);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[Exception] log listener failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "[Exception] log listener failed\n");
        }
    }
}

}  // namespace

const char* LogTypeName(LogType type) {
    switch (type) {
        case LogType::Error: return "Error";
        case LogType::Assert: return "Assert";
        case LogType::Warning: return "Warning";
        case LogType::Log: return "Log";
        case LogType::Exception: return "Exception";
    }
    return "Log";
}

void Log::Write(LogType type, std::string text, std::string stackTrace) {
    auto& st = State();
    bool main;
    {
        std::lock_guard lock(st.mutex);
        if (st.stderrEnabled && (st.stderrInfo || type != LogType::Log)) {
            std::string line = std::string("[") + LogTypeName(type) + "] ";
            AppendStderrLine(line, text);
            if (!stackTrace.empty()) AppendStderrLine(line, stackTrace);
            std::fwrite(line.data(), 1, line.size(), stderr);
        }
        if (!st.hasMainThread) {
            st.hasMainThread = true;
            st.mainThread = std::this_thread::get_id();
        }
        main = st.mainThread == std::this_thread::get_id();
        if (!main) {
            st.pending.push_back(Message{type, std::move(text), std::move(stackTrace)});
            return;
        }
    }
    Deliver(Message{type, std::move(text), std::move(stackTrace)});
}

void Log::Exception(const std::exception& e, std::string_view where) {
    std::string text = TypeName(typeid(e)) + ": " + e.what();
    Write(LogType::Exception, std::move(text), std::string(where));
}

void Log::Exception(std::exception_ptr e, std::string_view where) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        Exception(ex, where);
    } catch (...) {
        Write(LogType::Exception, "unknown exception", std::string(where));
    }
}

int Log::Subscribe(LogHandler handler) {
    std::lock_guard lock(State().mutex);
    int id = State().nextId++;
    State().subscribers.push_back(std::make_shared<Subscriber>(Subscriber{id, std::move(handler)}));
    return id;
}

void Log::Unsubscribe(int id) {
    std::lock_guard lock(State().mutex);
    auto& subs = State().subscribers;
    std::erase_if(subs, [id](const auto& s) { return s->id == id; });
}

void Log::SetStderr(bool enabled) {
    std::lock_guard lock(State().mutex);
    State().stderrEnabled = enabled;
}

void Log::SetStderrFilter(bool showInfo) {
    std::lock_guard lock(State().mutex);
    State().stderrInfo = showInfo;
}

void Log::SetMainThread() {
    std::lock_guard lock(State().mutex);
    State().hasMainThread = true;
    State().mainThread = std::this_thread::get_id();
}

bool Log::OnMainThread() {
    std::lock_guard lock(State().mutex);
    return !State().hasMainThread || State().mainThread == std::this_thread::get_id();
}

void Log::Drain() {
    std::deque<Message> batch;
    {
        std::lock_guard lock(State().mutex);
        batch.swap(State().pending);
    }
    for (auto& m : batch) Deliver(m);
}

}  // namespace engine
