#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "AllocationProbe.h"
#include "net/NetWork.h"
#include "net/RecvBuffer.h"

namespace vell::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Payload(size_t size, uint8_t seed) {
    Bytes payload(size);
    std::iota(payload.begin(), payload.end(), seed);
    return payload;
}

Bytes Frame(const Bytes& payload) {
    return NetWork::PackHeadData(payload, 4);
}

Bytes Header(uint32_t length) {
    return {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class Collector {
public:
    explicit Collector(RecvBuffer& buffer) {
        buffer.m_pRecvDataOverCallBack = [this](Bytes&& frame) { frames.push_back(std::move(frame)); };
    }
    std::vector<Bytes> frames;
};

void Feed(RecvBuffer& buffer, const Bytes& chunk) {
    buffer.RecvByte(chunk, static_cast<int32_t>(chunk.size()));
}

// Frames of 5, 0 and 3 payload bytes, ending at stream offsets 9, 13 and 20.
const Bytes kF1 = Frame(Payload(5, 10));
const Bytes kF0 = Frame({});
const Bytes kF2 = Frame(Payload(3, 50));
const Bytes kStream = Concat({kF1, kF0, kF2});
const std::vector<size_t> kFrameEnds = {9, 13, 20};

struct ChunkingCase {
    const char* name;
    std::vector<size_t> chunks;
};

class RecvBufferChunking : public ::testing::TestWithParam<ChunkingCase> {};

TEST_P(RecvBufferChunking, DeliversFramesWhole) {
    RecvBuffer buffer(4);
    Collector out(buffer);
    size_t offset = 0;
    for (size_t size : GetParam().chunks) {
        Feed(buffer, Bytes(kStream.begin() + offset, kStream.begin() + offset + size));
        offset += size;
        const auto ended =
            std::count_if(kFrameEnds.begin(), kFrameEnds.end(), [&](size_t e) { return e <= offset; });
        ASSERT_EQ(out.frames.size(), static_cast<size_t>(ended)) << "after " << offset << " bytes";
    }
    ASSERT_EQ(offset, kStream.size());
    // Frames come whole, header included.
    EXPECT_EQ(out.frames, (std::vector<Bytes>{kF1, kF0, kF2}));
    EXPECT_EQ(buffer.CurrentRecvDataLength(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecvBufferChunking,
                         ::testing::Values(ChunkingCase{"WholeStream", {20}},
                                           ChunkingCase{"CutInThirdHeader", {15, 5}},
                                           ChunkingCase{"HeaderSplit1And3", {1, 3, 5, 4, 7}},
                                           ChunkingCase{"CutAfterHeader", {4, 5, 11}},
                                           ChunkingCase{"EmptyFrameAlone", {9, 4, 7}},
                                           ChunkingCase{"EmptyFrameThenBytes", {9, 6, 5}},
                                           ChunkingCase{"EmptyFrameHeaderSplit", {9, 2, 2, 7}},
                                           ChunkingCase{"EmptyFrameEndsChunk", {13, 7}},
                                           ChunkingCase{"ByteByByte", std::vector<size_t>(20, 1)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Random frames cut into random chunks come out exactly as they went in, for the usual header
// and for a wider one whose extra bytes are carried along.
TEST(RecvBuffer, RandomChunkingReassemblesEveryFrame) {
    for (int32_t head : {4, 6}) {
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            std::mt19937 rng(seed);
            std::vector<Bytes> frames;
            Bytes stream;
            const int count = std::uniform_int_distribution<int>(1, 60)(rng);
            for (int i = 0; i < count; ++i) {
                // Mostly small frames, now and then one that spans many chunks.
                const size_t size = rng() % 8 == 0 ? rng() % 20000 : rng() % 40;
                Bytes frame = Concat({Header(static_cast<uint32_t>(size)), Bytes(head - 4, 0xEE)});
                for (size_t b = 0; b < size; ++b) frame.push_back(static_cast<uint8_t>(rng()));
                stream.insert(stream.end(), frame.begin(), frame.end());
                frames.push_back(std::move(frame));
            }

            RecvBuffer buffer(head);
            Collector out(buffer);
            const size_t maxChunk = std::uniform_int_distribution<size_t>(1, 3000)(rng);
            Bytes scratch(maxChunk + 7, 0xCC);  // reused like a socket buffer; the tail is never fed
            for (size_t offset = 0; offset < stream.size();) {
                const size_t size = std::min(stream.size() - offset, 1 + rng() % maxChunk);
                std::copy_n(stream.begin() + offset, size, scratch.begin());
                buffer.RecvByte(scratch, static_cast<int32_t>(size));
                std::fill(scratch.begin(), scratch.end(), 0xCC);
                offset += size;
            }
            ASSERT_EQ(out.frames, frames) << "head " << head << " seed " << seed;
            ASSERT_EQ(buffer.CurrentRecvDataLength(), 0);
        }
    }
}

TEST(RecvBuffer, IgnoresEmptyOrNegativeLengthsAndRefusesLengthsBeyondTheData) {
    RecvBuffer buffer(4);
    Collector out(buffer);
    const Bytes frame = Frame(Payload(3, 1));
    buffer.RecvByte(frame, 0);
    buffer.RecvByte(frame, -5);
    EXPECT_EQ(buffer.CurrentRecvDataLength(), 0);
    EXPECT_THROW(buffer.RecvByte(frame, static_cast<int32_t>(frame.size()) + 1), std::out_of_range);

    // Only the first realLength bytes count: the junk after the frame is not fed.
    Bytes withJunk = Concat({frame, Bytes{0xFF, 0xFF}});
    buffer.RecvByte(withJunk, static_cast<int32_t>(frame.size()));
    EXPECT_EQ(out.frames, std::vector<Bytes>{frame});
    EXPECT_EQ(buffer.CurrentRecvDataLength(), 0);
}

TEST(RecvBuffer, RefusesHeaderWidthBelowFourAndBadCaps) {
    EXPECT_THROW(RecvBuffer(3), std::invalid_argument);
    EXPECT_THROW(RecvBuffer(4, -1), std::invalid_argument);
    EXPECT_THROW(RecvBuffer(4, INT32_MAX - 3), std::invalid_argument);
    RecvBuffer buffer(4);
    EXPECT_EQ(buffer.MaxFrameLength(), 16 * 1024 * 1024);
    EXPECT_THROW(buffer.SetMaxFrameLength(-1), std::invalid_argument);
}

struct RefusalCase {
    const char* name;
    uint32_t length;
    int32_t cap;
    const char* message;
};

class RecvBufferRefusal : public ::testing::TestWithParam<RefusalCase> {};

// A hostile length is refused before anything of its size is allocated; the state is dropped,
// together with the rest of that chunk, and the next chunk starts a fresh frame.
TEST_P(RecvBufferRefusal, RefusesBeforeAllocatingAndRecovers) {
    const RefusalCase& c = GetParam();
    RecvBuffer buffer(4, c.cap);
    Collector out(buffer);
    const Bytes good = Frame(Payload(6, 3));
    const Bytes bad = Header(c.length);
    // A whole frame, then the bad header split 2 + 2 behind it, then bytes that must be dropped.
    Feed(buffer, Concat({good, Bytes(bad.begin(), bad.begin() + 2)}));
    ASSERT_EQ(out.frames.size(), 1u);

    ResetLargestAllocation();
    ::operator delete(::operator new(5000));  // a direct call cannot be optimised away
    ASSERT_GE(LargestAllocation(), 5000u) << "allocation probe is not in place";
    ResetLargestAllocation();
    try {
        Feed(buffer, Concat({Bytes(bad.begin() + 2, bad.end()), good}));
        FAIL() << "no error";
    } catch (const FrameLengthError& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_LT(LargestAllocation(), 4096u);
    EXPECT_EQ(buffer.CurrentRecvDataLength(), 0);
    EXPECT_EQ(out.frames.size(), 1u);

    Feed(buffer, good);
    EXPECT_EQ(out.frames, (std::vector<Bytes>{good, good}));
}

constexpr int32_t kDefaultCap = RecvBuffer::kDefaultMaxFrameLength;

INSTANTIATE_TEST_SUITE_P(
    Cases, RecvBufferRefusal,
    ::testing::Values(RefusalCase{"MostNegative", 0x80000000u, kDefaultCap,
                                  "frame length -2147483648 is out of range (0..16777216)"},
                      RefusalCase{"MinusOne", 0xFFFFFFFFu, kDefaultCap,
                                  "frame length -1 is out of range (0..16777216)"},
                      RefusalCase{"CapPlusOne", 16777217u, kDefaultCap,
                                  "frame length 16777217 is out of range (0..16777216)"},
                      RefusalCase{"MostPositive", 0x7FFFFFFFu, kDefaultCap,
                                  "frame length 2147483647 is out of range (0..16777216)"},
                      RefusalCase{"SmallCap", 17u, 16, "frame length 17 is out of range (0..16)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecvBuffer, AcceptsAFrameOfExactlyTheCap) {
    RecvBuffer buffer(4, 16);
    Collector out(buffer);
    const Bytes frame = Frame(Payload(16, 0));
    Feed(buffer, frame);
    EXPECT_EQ(out.frames, std::vector<Bytes>{frame});
}

TEST(RecvBuffer, ResetDropsAPartFrame) {
    RecvBuffer buffer(4);
    Collector out(buffer);
    const Bytes frame = Frame(Payload(10, 7));
    Feed(buffer, Bytes(frame.begin(), frame.begin() + 7));
    buffer.Reset();
    EXPECT_EQ(buffer.CurrentRecvDataLength(), 0);
    Feed(buffer, frame);
    EXPECT_EQ(out.frames, std::vector<Bytes>{frame});
}

// A failing receiver stops the chunk after the frame it was given; the buffer is not left in
// the middle of a frame.
TEST(RecvBuffer, ThrowingCallbackLeavesBufferAtAFrameBoundary) {
    RecvBuffer buffer(4);
    std::vector<Bytes> frames;
    bool fail = true;
    buffer.m_pRecvDataOverCallBack = [&](Bytes&& frame) {
        if (std::exchange(fail, false)) throw std::runtime_error("receiver failed");
        frames.push_back(std::move(frame));
    };
    const Bytes a = Frame(Payload(2, 1));
    const Bytes b = Frame(Payload(3, 2));
    EXPECT_THROW(Feed(buffer, Concat({a, b})), std::runtime_error);
    EXPECT_EQ(buffer.CurrentRecvDataLength(), 0);
    Feed(buffer, b);
    EXPECT_EQ(frames, std::vector<Bytes>{b});
}

TEST(RecvBuffer, WorksWithoutACallback) {
    RecvBuffer buffer(4);
    Feed(buffer, Concat({kStream, Bytes(kF1.begin(), kF1.begin() + 5)}));
    EXPECT_EQ(buffer.CurrentRecvDataLength(), 5);
}

}  // namespace
}  // namespace vell::test
