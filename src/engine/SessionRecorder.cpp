#include "engine/SessionRecorder.h"

namespace engine {

namespace {
// A chunk closes at the first frame start past either bound: an hour of play stays a few dozen
// entries, and one chunk is never large to inflate.
constexpr size_t kChunkBytes = size_t{1} << 20;
constexpr long kChunkFrames = 3600;
}  // namespace

SessionRecorder::SessionRecorder(uint64_t seed) : main_(std::this_thread::get_id()), seed_(seed) {}

void SessionRecorder::Put(SessionChannel channel, std::string_view body) {
    PutVarint(chunk_, static_cast<uint64_t>(channel));
    PutBytes(chunk_, body);
}

std::string SessionRecorder::Value(SessionChannel channel, const std::function<std::string()>& read) {
    std::string v = read();
    if (OnMain()) Put(channel, v);
    return v;
}

void SessionRecorder::Arrivals(SessionChannel channel, const std::function<void(const Keep& keep)>& real,
                               const std::function<void(std::string_view)>&) {
    if (!OnMain()) {
        real([](std::string_view) {});
        return;
    }
    // One record per visit, even an empty one: the replay's visits take them in turn.
    std::string batch;
    real([&](std::string_view arrival) { PutBytes(batch, arrival); });
    Put(channel, batch);
}

bool SessionRecorder::Sends(const SessionSend& send) {
    if (OnMain()) Put(SessionChannel::Sent, send.Encode());
    return true;
}

void SessionRecorder::FrameBegins(long frame) {
    if (!chunk_.empty() && (chunk_.size() >= kChunkBytes || frame - chunkFirst_ >= kChunkFrames)) {
        chunks_.push_back(std::move(chunk_));
        chunk_.clear();
    }
    if (chunk_.empty()) chunkFirst_ = frame;
    frame_ = frame;
    PutVarint(chunk_, 0);
    PutVarint(chunk_, static_cast<uint64_t>(frame));
}

void SessionRecorder::Pace(double seconds, const std::function<void(double)>& wait) {
    if (seconds > 0) wait(seconds);
}

std::vector<std::string> SessionRecorder::TakeChunks() {
    if (!chunk_.empty()) chunks_.push_back(std::move(chunk_));
    chunk_.clear();
    return std::move(chunks_);
}

}  // namespace engine
