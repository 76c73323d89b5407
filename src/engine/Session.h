#pragma once

// Recording a run and replaying it. Everything that reaches a game from outside passes one seam:
// the clock, the window's input, web completions, background job completions, the network
// client's deliveries in the fixed step, the SDK's answers, the audio device, stop signals, the
// date, device information and the entropy that seeds every random choice. Each seam hands what
// it reads to the active session, if there is one:
//
//   - a value read at one point (the clock, a date): Value(channel, read);
//   - what arrives at one point of the frame (web completions at frame start, a fixed step's
//     socket events): Arrivals(channel, real, apply). Recording, `real(keep)` does the seam's own
//     work and passes each arrival it hands over to `keep` as bytes; replaying, `real` is not
//     called and each recorded arrival of this visit goes to `apply`;
//   - what the game sends out (a web request, a socket frame, a plug-in call): Sends(item), whose
//     answer says whether it may leave the machine.
//
// The seams know nothing of recording or replaying: the session behind the pointer decides.
// Without a session (every run but `vell run --record` and `vell replay`) a seam costs the
// pointer check, and nothing is kept.
//
// Values and arrivals are kept per frame and per channel, in the order they were read; a replay
// serves them back in that order. A replayed seam asking for more than its frame recorded gets the
// channel's last value (values) or nothing (arrivals). Only the main thread is recorded: a read on
// another thread goes to the real source.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace engine {

// The channels' numbers are stored in session files: never renumber one.
enum class SessionChannel : uint8_t {
    FrameTime = 1,  // a frame's raw time step
    Realtime = 2,   // realtimeSinceStartup on the real clock
    WallClock = 3,  // seconds since the epoch
    Device = 4,     // device information
    WebPoll = 5,    // web completions handed over at frame start
    WebIdle = 6,    // web completions handed over while the loop waits for the next frame
    Workers = 7,    // background job completions
    Window = 8,     // the window's input events
    Pause = 9,      // stop and continue signals
    Audio = 10,     // the audio device: its opening, the voices' progress
    Net = 11,       // a network client's fixed step: its events and frames
    // 12: not used
    Sdk = 13,       // the desktop SDK's answers
    Headless = 14,  // whether a window shows the game
    Sent = 15,      // what the game sent out
    Files = 16,     // downloaded files checked and written in the background
};
constexpr int kSessionChannels = 17;

// Something the game sends out, as a difference would name it.
struct SessionSend {
    enum class Kind : uint8_t { Frame = 1, Web = 2, PluginCall = 3, Connect = 4, Close = 5 };
    Kind kind = Kind::Frame;
    std::string target;  // the address, "METHOD URL", the plug-in method
    std::string bytes;   // what was sent, compared byte for byte

    // "a frame of 24 bytes to 127.0.0.1:7000", "a web request POST http://h/order (12 bytes)".
    std::string Describe() const;
    std::string Encode() const;
    // False for bytes that are no encoded send.
    static bool Decode(std::string_view in, SessionSend& out);
};

class Session {
public:
    using Keep = std::function<void(std::string_view arrival)>;

    static Session* Active() { return active_; }

    virtual ~Session();

    virtual std::string Value(SessionChannel channel, const std::function<std::string()>& read) = 0;
    virtual void Arrivals(SessionChannel channel, const std::function<void(const Keep& keep)>& real,
                          const std::function<void(std::string_view arrival)>& apply) = 0;
    // False when the send must not leave the machine (a replay: the recording answers instead).
    virtual bool Sends(const SessionSend& send) = 0;

    // The loop begins frame `frame` (from 1); what came before belongs to the frame before.
    virtual void FrameBegins(long frame) = 0;
    // How the loop waits for the next frame on the real clock: `wait(seconds)`, or less.
    virtual void Pace(double seconds, const std::function<void(double)>& wait) = 0;
    // The seed of every random choice the engine and scripts make in this run.
    virtual uint64_t Seed() const = 0;

    // Numbers the things a seam knows by their order under this session (transfers, jobs), from 1:
    // a replay's n-th transfer is the recording's n-th. Main thread.
    uint64_t NextPlace(SessionChannel channel) { return ++places_[static_cast<int>(channel)]; }

protected:
    Session();

private:
    static inline Session* active_ = nullptr;
    uint64_t places_[kSessionChannels] = {};
};

// A value of a trivially copyable type through the session, read directly without one.
template <class T, class Read>
T SessionValue(SessionChannel channel, Read&& read) {
    static_assert(std::is_trivially_copyable_v<T>);
    Session* s = Session::Active();
    if (s == nullptr) return read();
    std::string bytes = s->Value(channel, [&] {
        T v = read();
        return std::string(reinterpret_cast<const char*>(&v), sizeof v);
    });
    T v{};
    if (bytes.size() == sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

// A text through the session, read directly without one.
template <class Read>
std::string SessionText(SessionChannel channel, Read&& read) {
    Session* s = Session::Active();
    if (s == nullptr) return read();
    return s->Value(channel, [&] { return std::string(read()); });
}

// 64 random bits: the system's entropy, or under a session the next value drawn from its seed, so
// a replay makes the same random choices. Safe from any thread.
uint64_t Entropy();
// Seconds since the epoch, from the system clock or the session.
double WallClockNow();

// The little-endian varint and length-prefixed pieces the session's records are made of.
void PutVarint(std::string& out, uint64_t v);
bool GetVarint(std::string_view& in, uint64_t& v);
void PutBytes(std::string& out, std::string_view bytes);
bool GetBytes(std::string_view& in, std::string_view& bytes);

}  // namespace engine
