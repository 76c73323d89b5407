#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "net/NetWork.h"

namespace vell::test {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(NetWork, PackHeadDataMakesAFrameThatUnpacksBack) {
    const Bytes payload = {'h', 'e', 'l', 'l', 'o'};
    const Bytes frame = NetWork::PackHeadData(payload, 4);
    EXPECT_EQ(frame, (Bytes{0x05, 0x00, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(NetWork::UnpackHeadData(frame, 4), payload);

    EXPECT_EQ(NetWork::PackHeadData({}, 4), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(NetWork::UnpackHeadData(Bytes{0, 0, 0, 0}, 4), Bytes{});
}

// The header holds the low `head` bytes of the little-endian length.
TEST(NetWork, PackHeadDataWritesTheLowBytesOfTheLength) {
    const Bytes data(70000, 0xAB);  // 0x00011170
    struct Case {
        int32_t head;
        Bytes header;
    };
    for (const Case& c : {Case{0, {}}, Case{1, {0x70}}, Case{2, {0x70, 0x11}}, Case{3, {0x70, 0x11, 0x01}},
                          Case{4, {0x70, 0x11, 0x01, 0x00}}}) {
        const Bytes packed = NetWork::PackHeadData(data, c.head);
        ASSERT_EQ(packed.size(), data.size() + c.head) << "head " << c.head;
        EXPECT_EQ(Bytes(packed.begin(), packed.begin() + c.head), c.header) << "head " << c.head;
        EXPECT_EQ(NetWork::UnpackHeadData(packed, c.head), data) << "head " << c.head;
    }
}

TEST(NetWork, RefusesHeadsThatDoNotFit) {
    const Bytes data = {1, 2, 3};
    EXPECT_THROW(NetWork::PackHeadData(data, 5), std::invalid_argument);
    EXPECT_THROW(NetWork::PackHeadData(data, -1), std::invalid_argument);
    EXPECT_THROW(NetWork::UnpackHeadData(data, 4), std::invalid_argument);
    EXPECT_THROW(NetWork::UnpackHeadData(data, -1), std::invalid_argument);
    EXPECT_EQ(NetWork::UnpackHeadData(data, 3), Bytes{});
}

}  // namespace
}  // namespace vell::test
