#include "net/RecvBuffer.h"

#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace vell {

FrameLengthError::FrameLengthError(int64_t length, int32_t maxLength)
    : std::runtime_error("frame length " + std::to_string(length) + " is out of range (0.." +
                         std::to_string(maxLength) + ")"),
      m_length(length) {}

namespace {

void CheckMaxFrameLength(int32_t headLenth, int32_t maxFrameLength) {
    // The whole frame (header + payload) must still fit the int32 counters.
    if (maxFrameLength < 0 || maxFrameLength > std::numeric_limits<int32_t>::max() - headLenth) {
        throw std::invalid_argument("maximum frame length " + std::to_string(maxFrameLength) +
                                    " is out of range");
    }
}

}  // namespace

RecvBuffer::RecvBuffer(int32_t headLenth, int32_t maxFrameLength)
    : m_pHeadLenth(headLenth), m_maxFrameLength(maxFrameLength) {
    if (headLenth < 4) {
        throw std::invalid_argument("header width " + std::to_string(headLenth) + " is below 4");
    }
    CheckMaxFrameLength(headLenth, maxFrameLength);
    m_pHeadBytes.resize(static_cast<size_t>(headLenth));
}

void RecvBuffer::SetMaxFrameLength(int32_t maxFrameLength) {
    CheckMaxFrameLength(m_pHeadLenth, maxFrameLength);
    m_maxFrameLength = maxFrameLength;
}

void RecvBuffer::Reset() noexcept {
    m_pAllRecvBytes = std::vector<uint8_t>();
    m_pCurrentRecvDataLength = 0;
    m_pAllDataLength = 0;
}

void RecvBuffer::Refuse(int32_t length) {
    Reset();
    throw FrameLengthError(length, m_maxFrameLength);
}

void RecvBuffer::RecvByte(std::span<const uint8_t> recvData, int32_t realLength) {
    if (realLength <= 0) return;
    if (static_cast<size_t>(realLength) > recvData.size()) {
        throw std::out_of_range("chunk length " + std::to_string(realLength) + " exceeds the " +
                                std::to_string(recvData.size()) + " bytes given");
    }
    const uint8_t* data = recvData.data();
    size_t n = static_cast<size_t>(realLength);
    const size_t h = static_cast<size_t>(m_pHeadLenth);
    // The remainder of a chunk that completes a frame is fed again from the top, until the chunk
    // is used up.
    while (n > 0) {
        if (m_pCurrentRecvDataLength == 0 && n >= h) {
            // At a frame boundary with the whole header here, the usual case for small frames: a
            // frame that is whole here too is copied out in one go, without a step through the
            // frame buffer.
            const size_t total = static_cast<size_t>(CheckedLength(data)) + h;
            if (n >= total) {
                // Still at a frame boundary: nothing of the state to reset.
                if (m_pRecvDataOverCallBack) m_pRecvDataOverCallBack(std::vector<uint8_t>(data, data + total));
                data += total;
                n -= total;
                continue;
            }
        }
        size_t used;
        if (m_pCurrentRecvDataLength < m_pHeadLenth) {
            used = RecvHead(data, n);
        } else {
            const size_t left = static_cast<size_t>(m_pAllDataLength - m_pCurrentRecvDataLength);
            if (n == left) {
                used = RecvAll(data, n);
            } else if (n > left) {
                used = RecvLarger(data, n);
            } else {
                used = RecvSmall(data, n);
            }
        }
        data += used;
        n -= used;
    }
}

size_t RecvBuffer::RecvHead(const uint8_t* data, size_t n) {
    const size_t c = static_cast<size_t>(m_pCurrentRecvDataLength);
    const size_t h = static_cast<size_t>(m_pHeadLenth);
    const uint8_t* head;
    size_t used;
    if (c == 0 && n >= h) {
        // The whole header is in this chunk (the frame is not): read it in place.
        head = data;
        used = h;
    } else {
        if (c + n < h) {
            std::memcpy(m_pHeadBytes.data() + c, data, n);
            m_pCurrentRecvDataLength += static_cast<int32_t>(n);
            return n;
        }
        used = h - c;
        std::memcpy(m_pHeadBytes.data() + c, data, used);
        head = m_pHeadBytes.data();
    }

    const int32_t length = CheckedLength(head);
    m_pAllDataLength = length + m_pHeadLenth;
    const size_t total = static_cast<size_t>(m_pAllDataLength);
    m_pCurrentRecvDataLength = m_pHeadLenth;
    m_pAllRecvBytes.reserve(total);
    m_pAllRecvBytes.assign(head, head + h);
    // A header-only frame is complete now; whatever follows in the chunk starts the next frame.
    if (length == 0) RecvAllMsgOver();
    return used;
}

size_t RecvBuffer::RecvAll(const uint8_t* data, size_t n) {
    m_pAllRecvBytes.insert(m_pAllRecvBytes.end(), data, data + n);
    m_pCurrentRecvDataLength += static_cast<int32_t>(n);
    RecvAllMsgOver();
    return n;
}

size_t RecvBuffer::RecvLarger(const uint8_t* data, size_t /*n*/) {
    const size_t take = static_cast<size_t>(m_pAllDataLength - m_pCurrentRecvDataLength);
    m_pAllRecvBytes.insert(m_pAllRecvBytes.end(), data, data + take);
    m_pCurrentRecvDataLength = m_pAllDataLength;
    RecvAllMsgOver();
    return take;
}

size_t RecvBuffer::RecvSmall(const uint8_t* data, size_t n) {
    m_pAllRecvBytes.insert(m_pAllRecvBytes.end(), data, data + n);
    m_pCurrentRecvDataLength += static_cast<int32_t>(n);
    return n;
}

void RecvBuffer::RecvAllMsgOver() {
    Deliver(std::exchange(m_pAllRecvBytes, std::vector<uint8_t>()));
}


}  // namespace vell
