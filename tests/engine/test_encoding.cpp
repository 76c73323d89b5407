// Text encodings on ICU, opened on first use.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/Encoding.h"
#include "engine/Text.h"

using engine::Encoding;
using engine::EncodingError;

namespace {

// Searches the process's own memory map, which lists each shared library that is loaded. If the
// map cannot be read the text is empty and the answer is false.
bool IcuLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream s;
    s << maps.rdbuf();
    return s.str().find("libicuuc") != std::string::npos;
}

// Copies by iterator range, so zero bytes inside the data are kept and the strings can be compared
// in full.
std::string Str(const engine::Bytes& b) { return std::string(b.begin(), b.end()); }
engine::Bytes Raw(std::string_view s) { return engine::Bytes(s.begin(), s.end()); }

}  // namespace

TEST(Encoding, IcuLoadsOnFirstUseOnly) {
    // Each test runs in a process of its own, so nothing has loaded it yet.
    EXPECT_FALSE(IcuLoaded());
    EXPECT_EQ(Encoding::UTF8()->WebName(), "utf-8");
    // Asking for an encoding is what brings the library in; the same check was false just before.
    EXPECT_TRUE(IcuLoaded());
}

// Each row gives a name to look up and what the found encoding must report. Aliases and
// differences in case lead to the same encoding: "CP936" and "gbk" both report gbk with code page
// 936.
TEST(Encoding, NamesAndCodePages) {
    struct Case {
        const char* name;
        const char* web;
        int codePage;
        bool singleByte;
    } cases[] = {
        {"utf-8", "utf-8", 65001, false},       {"UTF8", "utf-8", 65001, false},
        {"gbk", "gbk", 936, false},             {"CP936", "gbk", 936, false},
        {"us-ascii", "us-ascii", 20127, true},  {"Latin1", "iso-8859-1", 28591, true},
        {"utf-16", "utf-16le", 1200, false},    {"unicode", "utf-16le", 1200, false},
        {"Shift_JIS", "shift_jis", 932, false}, {"windows-1252", "windows-1252", 1252, true},
    };
    for (const Case& c : cases) {
        auto e = Encoding::GetEncoding(c.name);
        EXPECT_EQ(e->WebName(), c.web) << c.name;
        EXPECT_EQ(e->CodePage(), c.codePage) << c.name;
        EXPECT_EQ(e->IsSingleByte(), c.singleByte) << c.name;
        EXPECT_TRUE(e->IsReadOnly());
    }
    EXPECT_EQ(Encoding::GetEncoding("GBK"), Encoding::GetEncoding("gbk"));  // one shared instance
    EXPECT_TRUE(Encoding::Unicode()->Equals(*Encoding::GetEncoding("utf-16")));
    // The length of 7 is given so that the view reaches past the NUL. A lookup that stopped there
    // would take the name for utf-8. Find reports an unknown name with null where GetEncoding
    // throws.
    for (std::string_view bad : {std::string_view(""), std::string_view("no-such"), std::string_view("utf-8\0x", 7)}) {
        EXPECT_THROW(Encoding::GetEncoding(bad), EncodingError) << bad;
        EXPECT_EQ(Encoding::Find(bad), nullptr);
    }
}

TEST(Encoding, EncodesWithoutByteOrderMarks) {
    // Three characters but four UTF-16 units, as the last one needs a surrogate pair. That makes 8
    // bytes in either UTF-16 order and 3 * 4 = 12 in UTF-32.
    const std::u16string text = engine::Utf8ToUtf16("A\xE4\xB8\xAD\xF0\x9F\x98\x80");  // A 中 😀
    EXPECT_EQ(Str(Encoding::Unicode()->GetBytes(text)), std::string("A\0\x2D\x4E\x3D\xD8\x00\xDE", 8));
    EXPECT_EQ(Str(Encoding::GetEncoding("UTF-16BE")->GetBytes(text)), std::string("\0A\x4E\x2D\xD8\x3D\xDE\x00", 8));
    EXPECT_EQ(Encoding::GetEncoding("utf-32")->GetBytes(text).size(), 12u);
    EXPECT_EQ(Str(Encoding::UTF8()->GetBytes(text)), "A\xE4\xB8\xAD\xF0\x9F\x98\x80");
    // The first two units leave out the surrogate pair, so only the letter and the two-byte
    // Chinese character are encoded.
    EXPECT_EQ(Str(Encoding::GetEncoding("gbk")->GetBytes(text.substr(0, 2))), "A\xD6\xD0");
    // The byte order mark is available separately, and GetBytes never put it in front of the
    // results above.
    EXPECT_EQ(Str(Encoding::UTF8()->GetPreamble()), "\xEF\xBB\xBF");
    EXPECT_EQ(Str(Encoding::Unicode()->GetPreamble()), "\xFF\xFE");
}

TEST(Encoding, UnmappableAndIllFormed) {
    const std::u16string text = u"caf\u00E9\u4E2D";
    // A character the encoding lacks becomes one question mark. Latin1 has the accented letter as
    // E9, so only the last character is replaced there.
    EXPECT_EQ(Str(Encoding::ASCII()->GetBytes(text)), "caf??");
    EXPECT_EQ(Str(Encoding::Latin1()->GetBytes(text)), "caf\xE9?");
    // The Try form gives no value where GetBytes would put in a question mark.
    EXPECT_FALSE(Encoding::ASCII()->TryGetBytes(text).has_value());
    EXPECT_TRUE(Encoding::GetEncoding("gbk")->TryGetBytes(text).has_value());
    // A lone surrogate has no UTF-8 form.
    EXPECT_EQ(Str(Encoding::UTF8()->GetBytes(u"a\xD800z")), "a\xEF\xBF\xBDz");
    // In decoding, a byte that cannot occur in UTF-8 becomes U+FFFD, the three bytes EF BF BD, and
    // the text around it is kept.
    EXPECT_EQ(Encoding::UTF8()->GetString(Raw("a\xFFz")), "a\xEF\xBF\xBDz");
    EXPECT_EQ(Encoding::GetEncoding("gbk")->GetString(Raw("\xD6\xD0\xCE\xC4")), "\xE4\xB8\xAD\xE6\x96\x87");
}

TEST(Encoding, PartsAndWritingIntoArrays) {
    auto e = Encoding::ASCII();
    const std::u16string text = u"hello";
    EXPECT_EQ(Str(e->GetBytes(text, 1, 3)), "ell");
    // An empty part may begin at the very end, index 5 of 5 characters; index 6 is refused below
    // even with a count of 0.
    EXPECT_EQ(e->GetByteCount(text, 5, 0), 0);
    // The last pair guards the range check itself: 2147483647 + 2 does not fit an int, so adding
    // before comparing would overflow.
    for (auto [index, count] : {std::pair{-1, 1}, {0, 6}, {6, 0}, {3, -1}, {2147483647, 2}})
        EXPECT_THROW(e->GetBytes(text, index, count), EncodingError) << index << "," << count;
    engine::Bytes into(4, '.');
    EXPECT_EQ(e->GetBytes(text, 0, 2, into, 1), 2);
    EXPECT_EQ(Str(into), ".he.");
    // Four bytes from place 1 would need five places, and the array has four. The array is never
    // grown to fit.
    EXPECT_THROW(e->GetBytes(text, 0, 4, into, 1), EncodingError);  // no room
    EXPECT_EQ(e->GetBytes(text, 0, 0, into, 4), 0);                  // the end is a valid place for nothing
    std::u16string chars(3, u'-');
    EXPECT_EQ(e->GetChars(Raw("xyz"), 1, 2, chars, 1), 2);
    EXPECT_EQ(chars, u"-yz");
    EXPECT_THROW(e->GetMaxByteCount(-1), EncodingError);
    EXPECT_THROW(e->GetMaxCharCount(2147483647), EncodingError);
}

TEST(Encoding, DecoderKeepsIncompleteSequences) {
    // The decoder carries state between calls: D6 is held back until D0 completes the character.
    // With true as the last argument nothing more is to come, so a lone D6 turns into U+FFFD.
    auto d = Encoding::GetEncoding("gbk")->GetDecoder();
    EXPECT_EQ(d->GetChars(Raw("A\xD6"), false), u"A");
    EXPECT_EQ(d->GetChars(Raw("\xD0"), false), u"\u4E2D");
    EXPECT_EQ(d->GetChars(Raw("\xD6"), true), u"\uFFFD");
    auto enc = Encoding::UTF8()->GetEncoder();
    EXPECT_EQ(Str(enc->GetBytes(u"a\xD83D", false)), "a");
    EXPECT_EQ(Str(enc->GetBytes(u"\xDE00", true)), "\xF0\x9F\x98\x80");
}
