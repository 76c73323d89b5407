#pragma once

// The session of `vell run --record`: every seam reads its real source, and what it read is kept,
// frame by frame, in chunks of records (engine/SessionFile.h) held in memory until the run ends.

#include <string>
#include <thread>
#include <vector>

#include "engine/Session.h"

namespace engine {

class SessionRecorder final : public Session {
public:
    explicit SessionRecorder(uint64_t seed);

    std::string Value(SessionChannel channel, const std::function<std::string()>& read) override;
    void Arrivals(SessionChannel channel, const std::function<void(const Keep& keep)>& real,
                  const std::function<void(std::string_view arrival)>& apply) override;
    bool Sends(const SessionSend& send) override;
    void FrameBegins(long frame) override;
    void Pace(double seconds, const std::function<void(double)>& wait) override;
    uint64_t Seed() const override { return seed_; }

    // The last frame begun.
    long Frames() const { return frame_; }
    // Every chunk so far, the one being filled closed.
    std::vector<std::string> TakeChunks();

private:
    void Put(SessionChannel channel, std::string_view body);
    bool OnMain() const { return std::this_thread::get_id() == main_; }

    std::thread::id main_;
    uint64_t seed_;
    std::vector<std::string> chunks_;
    std::string chunk_;
    long frame_ = 0;
    long chunkFirst_ = 0;  // the first frame begun in chunk_
};

}  // namespace engine
