/*
 * Serves a run from recorded chunks in place of live sources. Load moves the records up to the
 * next frame's start into one queue per channel; FrameBegins empties the queues and refills them
 * for the frame asked for; Value, Arrivals and Sends then take from the front, in recorded order.
 * The queues hold views into `chunks_`, which must therefore not change. Calls from a thread other
 * than the constructing one leave the queues alone. The first mismatch goes through Differ, which
 * quits the loop.
 */
#include "engine/SessionReplayer.h"

#include <algorithm>

#include "engine/Loop.h"
#include "engine/window/WindowInput.h"

namespace engine {

namespace {

// Channels whose seams read a state: past what the frame recorded they keep the last value (the
// clock stands still). The others read their real source, which a replay keeps inert.
bool KeepsLast(SessionChannel c) {
    return c == SessionChannel::FrameTime || c == SessionChannel::Realtime || c == SessionChannel::WallClock ||
           c == SessionChannel::Headless;
}

class ReplayedWindowInput final : public ui::InputSource {
public:
    void Pump(ui::Stage& stage) override {
        PumpWindowInput(stage, [](const WindowEventSink&) {});
    }
};

}  // namespace

SessionReplayer::SessionReplayer(std::vector<std::string> chunks, uint64_t seed, bool paced)
    : main_(std::this_thread::get_id()), chunks_(std::move(chunks)), seed_(seed), paced_(paced) {
    if (!chunks_.empty()) rest_ = chunks_.front();
    Load();  // what came before the first frame
}

void SessionReplayer::Load() {
    for (;;) {
        while (rest_.empty()) {
            if (chunk_ + 1 >= chunks_.size()) return;
            rest_ = chunks_[++chunk_];
        }
        // Read through a copy, so a frame's start stays unread in `rest_` for FrameBegins to find.
        std::string_view at = rest_;
        uint64_t tag = 0;
        if (!GetVarint(at, tag)) return;  // the reader checked every record: not reached
        if (tag == 0) return;             // the next frame's start
        std::string_view body;
        if (tag >= static_cast<uint64_t>(kSessionChannels) || !GetBytes(at, body)) return;
        queues_[tag].push_back(body);
        rest_ = at;
    }
}

void SessionReplayer::FrameBegins(long frame) {
    // Must run before `frame_` and the queues change, since it reports what the ended frame left
    // unsent.
    CheckSendsMade();
    frame_ = frame;
    for (auto& q : queues_) q.clear();
    // Skips the records of frames this run did not have (it cannot, unless it went its own way).
    for (;;) {
        while (rest_.empty() && chunk_ + 1 < chunks_.size()) rest_ = chunks_[++chunk_];
        std::string_view at = rest_;
        uint64_t tag = 0, number = 0;
        if (!GetVarint(at, tag) || tag != 0 || !GetVarint(at, number)) return;
        // A later frame's start is left in place: with frames 2 and 4 recorded, frame 3 gets empty
        // queues and 4 is still there for its turn.
        if (static_cast<long>(number) > frame) return;
        rest_ = at;
        if (static_cast<long>(number) == frame) break;
        Load();
        for (auto& q : queues_) q.clear();
    }
    Load();
}

void SessionReplayer::CheckSendsMade() {
    auto& sent = queues_[static_cast<int>(SessionChannel::Sent)];
    if (!difference_.empty() || sent.empty()) return;
    SessionSend recorded;
    SessionSend::Decode(sent.front(), recorded);
    Differ("frame " + std::to_string(frame_) + ": the recording has " + recorded.Describe() +
           " here; this run did not send it");
}

std::string SessionReplayer::Value(SessionChannel channel, const std::function<std::string()>& read) {
    if (!OnMain()) return read();
    const auto c = static_cast<int>(channel);
    if (!queues_[c].empty()) {
        std::string v(queues_[c].front());
        queues_[c].pop_front();
        if (KeepsLast(channel)) last_[c] = v;
        return v;
    }
    // A state channel read more often than recorded repeats its last served value; with none
    // served yet, or for other channels, `read` runs.
    if (KeepsLast(channel) && last_[c]) return *last_[c];
    return read();
}

void SessionReplayer::Arrivals(SessionChannel channel, const std::function<void(const Keep& keep)>& real,
                               const std::function<void(std::string_view)>& apply) {
    if (!OnMain()) {
        real([](std::string_view) {});
        return;
    }
    auto& q = queues_[static_cast<int>(channel)];
    if (q.empty()) return;
    std::string_view batch = q.front();
    // Takes one batch for each call, even an empty one, which keeps in step with the recorder's
    // one record per visit.
    q.pop_front();
    std::string_view item;
    while (!batch.empty() && GetBytes(batch, item)) apply(item);
}

// Returns false on each path, where the recorder returns true: the send is only compared here.
bool SessionReplayer::Sends(const SessionSend& send) {
    if (!OnMain() || !difference_.empty()) return false;
    const std::string at = "frame " + std::to_string(frame_) + ": the game sent " + send.Describe();
    auto& q = queues_[static_cast<int>(SessionChannel::Sent)];
    if (q.empty()) {
        Differ(at + "; the recording has no more sends in this frame");
        return false;
    }
    SessionSend recorded;
    SessionSend::Decode(q.front(), recorded);
    q.pop_front();
    if (recorded.kind != send.kind || recorded.target != send.target)
        Differ(at + "; the recording has " + recorded.Describe());
    else if (recorded.bytes.size() != send.bytes.size())
        Differ(at + "; the recording has " + std::to_string(recorded.bytes.size()) + " bytes");
    else if (recorded.bytes != send.bytes) {
        // The sizes are equal by now, so mismatch cannot run past the recorded bytes. Counting
        // starts at 0: "abcd" against "abXd" reports byte 2.
        const auto first = std::mismatch(send.bytes.begin(), send.bytes.end(), recorded.bytes.begin()).first;
        Differ(at + "; the recording's bytes differ from byte " + std::to_string(first - send.bytes.begin()) + " on");
    }
    return false;
}

void SessionReplayer::Pace(double seconds, const std::function<void(double)>& wait) {
    // The idle wait is where web completions that came between frames are handed over: it is
    // always visited, only not waited for.
    wait(paced_ ? std::max(0.0, seconds) : 0.0);
}

void SessionReplayer::RunEnded(long frame, long recorded) {
    // Checked first, so a send missing from the last frame is reported rather than the early end.
    CheckSendsMade();
    if (difference_.empty() && frame < recorded)
        Differ("frame " + std::to_string(frame) + ": the game ended its run; the recording goes on to frame " +
               std::to_string(recorded));
}

void SessionReplayer::Differ(std::string text) {
    // Later differences are dropped, so Quit is called at most once from here.
    if (!difference_.empty()) return;
    difference_ = std::move(text);
    Loop::Get().Quit(1);
}

std::shared_ptr<ui::InputSource> SessionReplayer::WindowInput() { return std::make_shared<ReplayedWindowInput>(); }

}  // namespace engine
