#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "util/Digest.h"

namespace vell {
namespace {

bool CryptoLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream s;
    s << maps.rdbuf();
    return s.str().find("libcrypto") != std::string::npos;
}

// libcrypto costs milliseconds to load: a run that never digests or encrypts never loads it.
TEST(Md5Hex, OpensTheLibraryOnFirstUse) {
    EXPECT_FALSE(CryptoLoaded());
    Md5Hex("x");
    EXPECT_TRUE(CryptoLoaded());
}

TEST(Md5Hex, KnownDigests) {
    struct Case {
        std::string bytes;
        const char* hex;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {std::string("a\0b\xff", 4), "0dd4df5b5be53b9566c53387ec9a7bac"},  // every byte counts, NUL too
    };
    for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.bytes), c.hex) << "bytes: " << c.bytes;
}

}  // namespace
}  // namespace vell
