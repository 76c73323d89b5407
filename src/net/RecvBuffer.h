#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

namespace vell {

// Raised by RecvBuffer::RecvByte for a header whose length is negative or above the buffer's cap.
// The buffer has already dropped everything it had collected when this is thrown.
class FrameLengthError : public std::runtime_error {
public:
    FrameLengthError(int64_t length, int32_t maxLength);

    int64_t Length() const noexcept { return m_length; }

private:
    int64_t m_length;
};

// Turns the arbitrary chunks of a TCP stream back into length-headed frames:
// [int32 little-endian payload length N][rest of the header][N payload bytes].
// Every completed frame, header included, is handed to m_pRecvDataOverCallBack as a vector the
// receiver owns. Not synchronised: the owner feeds it from one thread at a time.
class RecvBuffer {
public:
    using RecvDataOverCallBack = std::function<void(std::vector<uint8_t>&&)>;

    static constexpr int32_t kDefaultMaxFrameLength = 16 * 1024 * 1024;

    // headLenth must be at least 4 (the length sits in the first four header bytes); bytes of a
    // wider header are carried in the frame but not interpreted. maxFrameLength caps the announced
    // payload length, so that a hostile header cannot make us allocate gigabytes.
    explicit RecvBuffer(int32_t headLenth, int32_t maxFrameLength = kDefaultMaxFrameLength);

    // Feeds the first realLength bytes of recvData. Nothing happens for realLength <= 0. All bytes
    // are copied before it returns. Throws FrameLengthError for a refused header (state reset,
    // the rest of the chunk dropped) and std::out_of_range when realLength exceeds recvData.
    // A callback that throws stops the chunk right after the frame it was given; the buffer is
    // then at a frame boundary, the remaining bytes of that chunk are not consumed.
    void RecvByte(std::span<const uint8_t> recvData, int32_t realLength);

    // Drops a partly collected frame; the next byte fed starts a new header.
    void Reset() noexcept;

    int32_t MaxFrameLength() const noexcept { return m_maxFrameLength; }
    void SetMaxFrameLength(int32_t maxFrameLength);

    int32_t HeadLenth() const noexcept { return m_pHeadLenth; }
    // Bytes of the current frame received so far, header included (0 at a frame boundary).
    int32_t CurrentRecvDataLength() const noexcept { return m_pCurrentRecvDataLength; }

    RecvDataOverCallBack m_pRecvDataOverCallBack;

private:
    // Each step consumes bytes from the front of the chunk and returns how many it took.
    size_t RecvHead(const uint8_t* data, size_t n);
    size_t RecvAll(const uint8_t* data, size_t n);
    size_t RecvLarger(const uint8_t* data, size_t n);
    size_t RecvSmall(const uint8_t* data, size_t n);
    void RecvAllMsgOver();
    // The length of the header at `head`; FrameLengthError (state reset) when it is refused.
    int32_t CheckedLength(const uint8_t* head) {
        const int32_t length =
            static_cast<int32_t>(static_cast<uint32_t>(head[0]) | static_cast<uint32_t>(head[1]) << 8 |
                                 static_cast<uint32_t>(head[2]) << 16 | static_cast<uint32_t>(head[3]) << 24);
        if (length < 0 || length > m_maxFrameLength) [[unlikely]]
            Refuse(length);
        return length;
    }
    [[noreturn]] void Refuse(int32_t length);
    void Deliver(std::vector<uint8_t>&& frame) {
        // Back at a frame boundary before the callback runs, so a callback that throws leaves the
        // buffer usable.
        m_pCurrentRecvDataLength = 0;
        m_pAllDataLength = 0;
        if (m_pRecvDataOverCallBack) m_pRecvDataOverCallBack(std::move(frame));
    }

    std::vector<uint8_t> m_pHeadBytes;
    // The frame being collected, header included; its size always equals m_pCurrentRecvDataLength
    // once the header is complete. Empty with no storage between frames.
    std::vector<uint8_t> m_pAllRecvBytes;
    int32_t m_pHeadLenth;
    int32_t m_pCurrentRecvDataLength = 0;
    int32_t m_pAllDataLength = 0;
    int32_t m_maxFrameLength;
};

}  // namespace vell
