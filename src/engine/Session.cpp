#include "engine/Session.h"

#include <atomic>
#include <chrono>
#include <random>

namespace engine {

namespace {

// Draws under a session: the seed's splitmix64 sequence, one step per draw.
std::atomic<uint64_t> gDraws{0};

uint64_t SplitMix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

Session::Session() {
    active_ = this;
    gDraws = 0;
}

Session::~Session() {
    if (active_ == this) active_ = nullptr;
}

uint64_t Entropy() {
    if (Session* s = Session::Active()) return SplitMix(s->Seed() + 0x9E3779B97F4A7C15ull * gDraws.fetch_add(1));
    std::random_device rd;  // the system's entropy source (getrandom or /dev/urandom)
    return (uint64_t{rd()} << 32) | rd();
}

double WallClockNow() {
    return SessionValue<double>(SessionChannel::WallClock, [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    });
}

void PutVarint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

bool GetVarint(std::string_view& in, uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (in.empty()) return false;
        const auto byte = static_cast<uint8_t>(in.front());
        in.remove_prefix(1);
        v |= uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) return shift < 63 || byte <= 1;
    }
    return false;
}

void PutBytes(std::string& out, std::string_view bytes) {
    PutVarint(out, bytes.size());
    out.append(bytes);
}

bool GetBytes(std::string_view& in, std::string_view& bytes) {
    uint64_t n = 0;
    if (!GetVarint(in, n) || n > in.size()) return false;
    bytes = in.substr(0, n);
    in.remove_prefix(n);
    return true;
}

std::string SessionSend::Describe() const {
    const std::string size = std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes");
    switch (kind) {
        case Kind::Frame:
            return "a frame of " + size + " to " + target;
        case Kind::Web:
            return "a web request " + target + " (" + size + ")";
        case Kind::PluginCall:
            return "a plug-in call " + target + " (" + size + ")";
        case Kind::Connect:
            return "a connect to " + target;
        case Kind::Close:
            return "a close of the connection to " + target;
    }
    return "something unknown to " + target;
}

std::string SessionSend::Encode() const {
    std::string out;
    out.push_back(static_cast<char>(kind));
    PutBytes(out, target);
    PutBytes(out, bytes);
    return out;
}

bool SessionSend::Decode(std::string_view in, SessionSend& out) {
    if (in.empty()) return false;
    const auto kind = static_cast<uint8_t>(in.front());
    if (kind < 1 || kind > 5) return false;
    in.remove_prefix(1);
    std::string_view target, bytes;
    if (!GetBytes(in, target) || !GetBytes(in, bytes) || !in.empty()) return false;
    out.kind = static_cast<Kind>(kind);
    out.target = target;
    out.bytes = bytes;
    return true;
}

}  // namespace engine
