#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "net/RecvBuffer.h"

namespace vell {

// Static holder of the wire framing shared by the scripts and the network client. A frame is a
// 4-byte little-endian signed payload length followed by the payload.
class NetWork {
public:
    NetWork() = delete;

    using RecvBuffer = vell::RecvBuffer;
    class NetSocket;  // net/NetSocket.h

    // head + data.size() bytes: the low `head` bytes of the little-endian length of data, then
    // data. head must be 0..4 (std::invalid_argument otherwise); with 4 the result is one frame.
    static std::vector<uint8_t> PackHeadData(std::span<const uint8_t> data, int32_t head);

    // data without its first `head` bytes; std::invalid_argument when head is negative or
    // longer than data.
    static std::vector<uint8_t> UnpackHeadData(std::span<const uint8_t> data, int32_t head);
};

}  // namespace vell
