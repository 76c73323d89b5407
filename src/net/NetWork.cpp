#include "net/NetWork.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace vell {

std::vector<uint8_t> NetWork::PackHeadData(std::span<const uint8_t> data, int32_t head) {
    if (head < 0 || head > 4) {
        throw std::invalid_argument("header width " + std::to_string(head) + " is out of range (0..4)");
    }
    if (data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::invalid_argument("data of " + std::to_string(data.size()) +
                                    " bytes is too long for a length header");
    }
    const uint32_t length = static_cast<uint32_t>(data.size());
    std::vector<uint8_t> out(static_cast<size_t>(head) + data.size());
    for (int32_t i = 0; i < head; ++i) out[i] = static_cast<uint8_t>(length >> (8 * i));
    if (!data.empty()) std::memcpy(out.data() + head, data.data(), data.size());
    return out;
}

std::vector<uint8_t> NetWork::UnpackHeadData(std::span<const uint8_t> data, int32_t head) {
    if (head < 0 || static_cast<size_t>(head) > data.size()) {
        throw std::invalid_argument("header width " + std::to_string(head) + " does not fit data of " +
                                    std::to_string(data.size()) + " bytes");
    }
    return std::vector<uint8_t>(data.begin() + head, data.end());
}

}  // namespace vell
