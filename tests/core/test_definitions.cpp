#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/DefinitionText.h"

using namespace vell;

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

Lines Scan(std::string_view text) {
    Lines out;
    ScanDefinitionLines(text, [&](std::string_view k, std::string_view v) { out.emplace_back(k, v); });
    return out;
}

// The pattern (.*?):(.*?)\r\n matched literally, "." being anything but a line feed.
Lines Oracle(const std::string& t) {
    Lines out;
    size_t pos = 0;
    while (pos <= t.size()) {
        bool found = false;
        for (size_t s = pos; s < t.size() && !found; ++s) {
            for (size_t c = s; c < t.size() && t[c] != '\n' && !found; ++c) {
                if (t[c] != ':') continue;
                for (size_t e = c + 1; e < t.size() && !found; ++e) {
                    if (t.compare(e, 2, "\r\n") == 0) {
                        out.emplace_back(t.substr(s, c - s), t.substr(c + 1, e - c - 1));
                        pos = e + 2;
                        found = true;
                    } else if (t[e] == '\n') {
                        break;
                    }
                }
            }
        }
        if (!found) break;
    }
    return out;
}

}  // namespace

TEST(DefinitionText, LinesFollowThePattern) {
    struct Case {
        std::string text;
        Lines expected;
    } cases[] = {
        {"sHotUrl:http://h/p\r\n", {{"sHotUrl", "http://h/p"}}},
        {"a:1\r\nb:2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"a:1\nb:2\n", {}},                               // LF alone: nothing
        {"a:1\r\nb:2", {{"a", "1"}}},                     // last line without CR LF is not read
        {"no colon\r\nk:v\r\n", {{"k", "v"}}},
        {"k:v:w\r\n", {{"k", "v:w"}}},                    // first ":" splits
        {"k\r:v\r\r\n", {{"k\r", "v\r"}}},                // CR belongs to key and value
        {"a:1\nb:2\r\n", {{"b", "2"}}},                   // a line broken by LF alone is skipped
        {":\r\n", {{"", ""}}},
        {"", {}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Scan(c.text), c.expected) << c.text;
        EXPECT_EQ(Oracle(c.text), c.expected) << c.text;
    }
}

TEST(DefinitionText, RandomTextsMatchTheLiteralPattern) {
    std::mt19937 rng(20261230);
    const char alphabet[] = {'a', 'b', ':', '\r', '\n', ' ', 'i', 's'};
    std::uniform_int_distribution<int> len(0, 24), pick(0, sizeof(alphabet) - 1);
    for (int i = 0; i < 1000000; ++i) {
        std::string t(len(rng), ' ');
        for (char& c : t) c = alphabet[pick(rng)];
        ASSERT_EQ(Scan(t), Oracle(t)) << "input #" << i;
    }
}

TEST(DefinitionText, Numbers) {
    int n = 0;
    EXPECT_TRUE(ParseDefinitionInt("12", n));
    EXPECT_EQ(n, 12);
    EXPECT_TRUE(ParseDefinitionInt(" \t-7 \r", n));
    EXPECT_EQ(n, -7);
    EXPECT_TRUE(ParseDefinitionInt("+2147483647", n));
    EXPECT_EQ(n, 2147483647);
    EXPECT_TRUE(ParseDefinitionInt("-2147483648", n));
    EXPECT_EQ(n, -2147483647 - 1);
    for (const char* bad : {"twelve", "", " ", "2147483648", "1.5", "1 2", "+-1", "0x10"})
        EXPECT_FALSE(ParseDefinitionInt(bad, n)) << bad;

    float f = 0;
    EXPECT_TRUE(ParseDefinitionFloat(" 1.5", f));
    EXPECT_FLOAT_EQ(f, 1.5f);
    EXPECT_TRUE(ParseDefinitionFloat("-2.5e3", f));
    EXPECT_FLOAT_EQ(f, -2500.f);
    EXPECT_TRUE(ParseDefinitionFloat("1,000.25", f));
    EXPECT_FLOAT_EQ(f, 1000.25f);
    EXPECT_TRUE(ParseDefinitionFloat(".5", f));
    EXPECT_FLOAT_EQ(f, 0.5f);
    for (const char* bad : {"abc", "", ".", "1.5x", "e5", "1e", ",5", "1e999"})
        EXPECT_FALSE(ParseDefinitionFloat(bad, f)) << bad;
}
