// libFuzzer target for the frame reassembly of RecvBuffer.
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target recv_buffer_fuzz
//   build/fuzz/fuzz/recv_buffer_fuzz -max_total_time=60
//
// Input layout: byte 0 picks how many chunk sizes follow (1..8), each as 2 little-endian bytes
// (1..8192, the socket's receive size); the rest is the byte stream, cut into chunks by cycling
// through those sizes. A plain model of the framing, written independently of the buffer's steps,
// says which frames each chunk must deliver and which chunk must be refused; any difference, or a
// frame whose size is not its header's length + 4 or exceeds the cap + 4, aborts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/RecvBuffer.h"

namespace {

constexpr int32_t kCap = 64 * 1024;
constexpr int32_t kHead = 4;

void Fail(const char* what) {
    std::fprintf(stderr, "recv_buffer_fuzz: %s\n", what);
    std::abort();
}

int32_t ReadLength(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Everything not yet framed is kept in one array; whole frames are cut off its front.
struct Model {
    std::vector<uint8_t> pending;

    // Frames this chunk completes; `refused` when a header in it is out of range, in which case
    // the partial frame and the rest of the chunk are gone.
    void Feed(const uint8_t* data, size_t n, std::vector<std::vector<uint8_t>>& frames, bool& refused) {
        pending.insert(pending.end(), data, data + n);
        size_t start = 0;
        refused = false;
        while (pending.size() - start >= kHead) {
            const int32_t length = ReadLength(pending.data() + start);
            if (length < 0 || length > kCap) {
                refused = true;
                pending.clear();
                return;
            }
            const size_t total = static_cast<size_t>(length) + kHead;
            if (pending.size() - start < total) break;
            frames.emplace_back(pending.begin() + start, pending.begin() + start + total);
            start += total;
        }
        pending.erase(pending.begin(), pending.begin() + start);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t sizeCount = 1 + data[0] % 8;
    size_t pos = 1;
    std::vector<size_t> chunkSizes;
    for (size_t i = 0; i < sizeCount && pos + 2 <= size; ++i, pos += 2) {
        chunkSizes.push_back(1 + (static_cast<size_t>(data[pos]) | static_cast<size_t>(data[pos + 1]) << 8) %
                                     8192);
    }
    if (chunkSizes.empty()) chunkSizes.push_back(1);

    vell::RecvBuffer buffer(kHead, kCap);
    std::vector<std::vector<uint8_t>> delivered;
    buffer.m_pRecvDataOverCallBack = [&](std::vector<uint8_t>&& frame) {
        if (frame.size() < kHead) Fail("frame shorter than its header");
        if (frame.size() != static_cast<size_t>(ReadLength(frame.data())) + kHead)
            Fail("frame size is not length + 4");
        if (frame.size() > static_cast<size_t>(kCap) + kHead) Fail("frame above the cap");
        delivered.push_back(std::move(frame));
    };

    Model model;
    std::vector<std::vector<uint8_t>> expected;
    std::vector<uint8_t> chunk;  // a copy, so that reads past the chunk are caught
    for (size_t i = 0; pos < size; ++i) {
        const size_t n = std::min(chunkSizes[i % chunkSizes.size()], size - pos);
        chunk.assign(data + pos, data + pos + n);
        pos += n;

        expected.clear();
        bool modelRefused = false;
        model.Feed(chunk.data(), n, expected, modelRefused);

        delivered.clear();
        bool refused = false;
        try {
            buffer.RecvByte(chunk, static_cast<int32_t>(n));
        } catch (const vell::FrameLengthError&) {
            refused = true;
        }
        if (refused != modelRefused) Fail("refusal differs from the model");
        if (delivered != expected) Fail("delivered frames differ from the model");
        if (static_cast<size_t>(buffer.CurrentRecvDataLength()) != model.pending.size()) {
            Fail("buffered byte count differs from the model");
        }
    }
    return 0;
}
