#pragma once

// The session of `vell replay`: every seam is served from the recording and nothing leaves the
// machine. What the game sends is compared with what the recording says it sent, in order within
// each frame; the first difference is kept, ends the loop after its frame (exit code 1) and no
// later one is looked for.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Session.h"

namespace engine {

namespace ui {
class InputSource;
}

class SessionReplayer final : public Session {
public:
    // `chunks` were checked by the reader. `paced`: frames wait for their time as on the real
    // clock (a window a person watches) instead of following each other at once.
    SessionReplayer(std::vector<std::string> chunks, uint64_t seed, bool paced);

    std::string Value(SessionChannel channel, const std::function<std::string()>& read) override;
    void Arrivals(SessionChannel channel, const std::function<void(const Keep& keep)>& real,
                  const std::function<void(std::string_view arrival)>& apply) override;
    bool Sends(const SessionSend& send) override;
    void FrameBegins(long frame) override;
    void Pace(double seconds, const std::function<void(double)>& wait) override;
    uint64_t Seed() const override { return seed_; }

    // The first difference ("frame 812: the game sent ..."), empty while there is none.
    const std::string& Difference() const { return difference_; }
    // The run ended after `frame`: the sends the recording has for it that it did not make, and an
    // end before the recording's `recorded` frames, are differences too.
    void RunEnded(long frame, long recorded);

    // The window's input as the recording has it, for a replay that opens no window of its own.
    std::shared_ptr<ui::InputSource> WindowInput();

private:
    void Differ(std::string text);
    // The sends the recording has for the frame that this run did not make.
    void CheckSendsMade();
    // Takes the records up to the next frame's start into the queues.
    void Load();
    bool OnMain() const { return std::this_thread::get_id() == main_; }

    std::thread::id main_;
    std::vector<std::string> chunks_;
    size_t chunk_ = 0;
    std::string_view rest_;  // of chunks_[chunk_], not yet read
    uint64_t seed_;
    bool paced_;
    long frame_ = 0;
    std::deque<std::string_view> queues_[kSessionChannels];
    std::optional<std::string> last_[kSessionChannels];
    std::string difference_;
};

}  // namespace engine
