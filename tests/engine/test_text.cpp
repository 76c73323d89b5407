#include <gtest/gtest.h>

#include "engine/Text.h"

using engine::Utf8Malformed;

TEST(Text, Blank) {
    EXPECT_TRUE(engine::IsBlank(""));
    EXPECT_TRUE(engine::IsBlank(" \t\r"));
    EXPECT_TRUE(engine::IsBlank("\xC2\xA0\xE3\x80\x80"));  // no-break and ideographic spaces
    EXPECT_FALSE(engine::IsBlank(" x "));
    EXPECT_FALSE(engine::IsBlank("\xC2"));  // a broken sequence is not white space
    EXPECT_EQ(engine::TrimBlank(" \t\xE3\x80\x80" "a b\xC2\xA0\r\n"), "a b");
    EXPECT_EQ(engine::TrimBlank("\xE3\x80\x80"), "");
    EXPECT_EQ(engine::TrimBlank("x\x80"), "x\x80");  // a stray byte at the end is not white space
}

// Both policies agree on well-formed text and differ only on malformed sequences.
TEST(Text, Utf16LengthByPolicy) {
    struct Case {
        const char* text;
        size_t replace;
        size_t trustLead;
    };
    const Case cases[] = {
        {"ab", 2, 2},
        {"\xC3\xA9", 1, 1},                  // é
        {"\xF0\x9F\x98\x80", 2, 2},          // an astral character is a surrogate pair
        {"\xC3\x28", 2, 1},                  // bad continuation: U+FFFD then "(", or one two-byte unit
        {"\xE2\x82", 1, 2},                  // cut short: one U+FFFD, or two stray bytes
        {"\xF0\x80\x80\x80", 4, 2},          // overlong: four U+FFFD, or a four-byte pair
        {"\xED\xA0\x80", 3, 1},              // a surrogate encoded in UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::Utf16Length(c.text, Utf8Malformed::Replace), c.replace) << c.text;
        EXPECT_EQ(engine::Utf16Length(c.text, Utf8Malformed::TrustLeadByte), c.trustLead) << c.text;
    }
}

TEST(Text, Utf8ToUtf16ReplacesMaximalSubparts) {
    EXPECT_EQ(engine::Utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
              (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(engine::Utf8ToUtf16("\xE2\x82x"), (std::u16string{0xFFFD, u'x'}));
}

// The validity test and the decoder agree on every sequence: valid exactly when nothing is replaced.
TEST(Text, ValidityAgreesWithTheDecoder) {
    const std::string cases[] = {
        "", "plain ascii, longer than eight bytes", "\xEF\xBF\xBD", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80",
        "\xF4\x8F\xBF\xBF", "\xC3", "abcdefgh\xE4\xB8", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80", "\x80", "12345678\xFF", "\xE4\xB8\xADx\xE4",
    };
    for (const std::string& c : cases) {
        const std::string sanitized = engine::SanitizeUtf8(c);
        bool replaced = false;
        for (size_t i = 0; i < c.size();) {
            engine::Utf8Char ch = engine::DecodeUtf8(c, i, Utf8Malformed::Replace);
            replaced = replaced || (ch.codePoint == 0xFFFD && c.compare(i, ch.size, "\xEF\xBF\xBD") != 0);
            i += ch.size;
        }
        EXPECT_EQ(engine::IsValidUtf8(c), !replaced) << c;
        EXPECT_EQ(sanitized == c, !replaced) << c;
        EXPECT_TRUE(engine::IsValidUtf8(sanitized)) << c;
        EXPECT_EQ(engine::Utf16ToUtf8(engine::Utf8ToUtf16(c)), sanitized) << c;
    }
    EXPECT_EQ(engine::Utf16ToUtf8(u"a\xD800" u"b\xDC00"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}
