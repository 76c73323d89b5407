#include "engine/Log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <utility>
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

using Clock = std::chrono::steady_clock;

// A message stderr showed lately, while repeats are collapsed.
struct Repeat {
    std::string key;    // kind, text and stack
    std::string shown;  // what the count line restates: "[Exception] Pulse.lua:6: boom"
    Clock::time_point since;
    Clock::time_point last;
    long count = 0;  // repeats since `since`, not shown
};
// Few messages repeat at once; past this many, the one heard of longest ago is forgotten.
constexpr size_t kMaxRepeats = 32;

struct LogState {
    std::mutex mutex;  // guards everything below
    std::vector<std::shared_ptr<Subscriber>> subscribers;
    std::deque<Message> pending;
    int nextId = 1;
    bool stderrEnabled = true;
    bool stderrInfo = true;
    bool collapseRepeats = false;
    std::vector<Repeat> repeats;
    std::function<void()> scriptErrorHandler;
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

// Appends the count lines of the repeats whose second is over (all of them with `all`) and
// forgets the messages that did not come again within theirs. Called with the lock held.
void FlushRepeats(LogState& st, Clock::time_point now, bool all, std::string& out) {
    std::erase_if(st.repeats, [&](Repeat& r) {
        if (!all && now - r.since < std::chrono::seconds(1)) return false;
        const long count = std::exchange(r.count, 0);
        r.since = now;
        if (count > 0)
            out += r.shown + " (repeated " + std::to_string(count) + (count == 1 ? " time" : " times") +
                   " in the last second)\n";
        return all || count == 0;
    });
}

// Whether stderr showed the message within its repeat's second; a new one is remembered.
bool Repeated(LogState& st, LogType type, const std::string& text, const std::string& stack, Clock::time_point now) {
    std::string key = std::to_string(static_cast<int>(type)) + ':' + text + '\0' + stack;
    for (Repeat& r : st.repeats) {
        if (r.key != key) continue;
        ++r.count;
        r.last = now;
        return true;
    }
    if (st.repeats.size() >= kMaxRepeats)
        st.repeats.erase(std::min_element(st.repeats.begin(), st.repeats.end(),
                                          [](const Repeat& a, const Repeat& b) { return a.last < b.last; }));
    std::string shown = std::string("[") + LogTypeName(type) + "] ";
    AppendStderrLine(shown, std::string_view(text).substr(0, text.find('\n')));
    shown.pop_back();
    st.repeats.push_back(Repeat{std::move(key), std::move(shown), now, now, 0});
    return false;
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
            std::string line;
            bool repeated = false;
            if (st.collapseRepeats) {
                const auto now = Clock::now();
                FlushRepeats(st, now, false, line);
                repeated = type != LogType::Log && Repeated(st, type, text, stackTrace, now);
            }
            if (!repeated) {
                line += std::string("[") + LogTypeName(type) + "] ";
                AppendStderrLine(line, text);
                if (!stackTrace.empty()) AppendStderrLine(line, stackTrace);
            }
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
    if (const auto* script = dynamic_cast<const ScriptError*>(&e)) {
        std::string stack(where);
        if (!script->traceback().empty()) stack += (stack.empty() ? "" : "\n") + script->traceback();
        Write(LogType::Exception, e.what(), std::move(stack));
        std::function<void()> handler;
        {
            std::lock_guard lock(State().mutex);
            handler = State().scriptErrorHandler;
        }
        if (handler) handler();
        return;
    }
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

void Log::SetScriptErrorHandler(std::function<void()> handler) {
    std::lock_guard lock(State().mutex);
    State().scriptErrorHandler = std::move(handler);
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

void Log::SetStderrCollapsesRepeats(bool on) {
    std::string counts;
    {
        std::lock_guard lock(State().mutex);
        auto& st = State();
        if (!on) FlushRepeats(st, Clock::now(), true, counts);
        st.collapseRepeats = on;
        if (st.stderrEnabled) std::fwrite(counts.data(), 1, counts.size(), stderr);
    }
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
    auto& st = State();
    std::unique_lock lock(st.mutex);
    if (st.pending.empty() && st.repeats.empty()) return;  // most frames: no deque made and freed
    std::deque<Message> batch;
    batch.swap(st.pending);
    // A repeat's count shows once its second is over, even when nothing else is logged.
    if (!st.repeats.empty()) {
        std::string counts;
        FlushRepeats(st, Clock::now(), false, counts);
        if (st.stderrEnabled) std::fwrite(counts.data(), 1, counts.size(), stderr);
    }
    lock.unlock();
    for (auto& m : batch) Deliver(m);
}

}  // namespace engine
