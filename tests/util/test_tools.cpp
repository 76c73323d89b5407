// Vell.Tools, Base64 and the number texts, in C++ and through the script rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "script/Lua.h"
#include "script/LuaMgr.h"
#include "support/Command.h"
#include "support/ShellTest.h"
#include "util/Base64.h"
#include "util/Tools.h"

using namespace vell;

namespace {

// Sets the local zone for one test and puts the old one back.
class LocalZone {
public:
    // The old value is copied into a string because setenv may invalidate the pointer that getenv
    // returned. tzset makes the C library take up the new zone. The environment belongs to the
    // whole process, so objects of this class must end in the reverse order of their creation.
    explicit LocalZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~LocalZone() {
        // A variable that was not set is removed again rather than set to "", because the C
        // library treats an unset TZ and an empty one differently.
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at construction.
    std::optional<std::string> old_;
};

}  // namespace

TEST(Tools, UnixTimeCountsFromTheEpochInTheLocalZone) {
    {
        LocalZone utc("UTC");
        EXPECT_EQ(Tools::GetUnixTime({1970, 1, 1, 0, 0, 0}), 0);
        EXPECT_EQ(Tools::GetUnixTime({2024, 2, 29, 12, 30, 15}), 1709209815);
        // The result is confined to signed 32 bits. This is the last second that fits, the next
        // one throws, and 1901-12-13 20:45:52 is the first.
        EXPECT_EQ(Tools::GetUnixTime({2038, 1, 19, 3, 14, 7}), 2147483647);
        EXPECT_THROW(Tools::GetUnixTime({2038, 1, 19, 3, 14, 8}), std::out_of_range);
        EXPECT_EQ(Tools::GetUnixTime({1901, 12, 13, 20, 45, 52}), -2147483648LL);
        // Halves go to the even neighbour.
        EXPECT_EQ(Tools::GetUnixTime({1970, 1, 1, 0, 0, 0.5}), 0);
        EXPECT_EQ(Tools::GetUnixTime({1970, 1, 1, 0, 0, 1.5}), 2);
        EXPECT_EQ(Tools::GetUnixTime({1970, 1, 1, 0, 0, 2.5}), 2);
        EXPECT_EQ(Tools::GetUnixTime({1970, 1, 1, 0, 0, 2.6}), 3);
        // Fields out of range are refused, not carried over into the next unit as mktime would do.
        // 2023 has no 29 February, and second 60 is refused too, so leap seconds cannot be given.
        for (DateTime bad : {DateTime{2023, 2, 29}, DateTime{2024, 13, 1}, DateTime{2024, 1, 0},
                             DateTime{2024, 1, 1, 24}, DateTime{2024, 1, 1, 0, 60}, DateTime{2024, 1, 1, 0, 0, 60}})
            EXPECT_THROW(Tools::GetUnixTime(bad), std::invalid_argument);
        // The clock is read twice, a moment apart and with different resolution, hence the
        // tolerance of two seconds.
        EXPECT_NEAR(Tools::GetNowTime(), static_cast<double>(std::time(nullptr)), 2);
    }
    {
        // The zone's offset at the epoch counts, not today's: one hour ahead in 1970, two in summer.
        LocalZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_EQ(Tools::GetUnixTime({1970, 1, 1, 1, 0, 0}), 0);
        // In summer time 02:00 is midnight UTC, 1719792000. Only the single hour that applied in
        // January 1970 is subtracted, so the result is 3600 higher.
        EXPECT_EQ(Tools::GetUnixTime({2024, 7, 1, 2, 0, 0}), 1719792000 + 3600);
    }
}

TEST(Tools, HexAndDecimalTexts) {
    struct HexCase {
        const char* hex;
        int32_t value;
    } hexes[] = {{"FF", 255}, {"ff", 255}, {"1G", 16}, {"FFFFFFFF", -1}, {"", 0}, {"7fffffff", 2147483647},
                 {"80000000", -2147483647 - 1}, {"\xC3\xA9" "1", 1}, {"1\xC3\xA9", 16}, {"1\xF0\x9F\x98\x80", 256}};
    // A character that is no hex digit counts as the digit 0 instead of ending the number: "1G" is
    // 1 * 16 + 0 = 16. Digits are counted in UTF-16 units, so a two-byte accented letter is one
    // zero, while a character above U+FFFF is two and makes 1 into 256. Results wrap to signed 32
    // bits, which turns FFFFFFFF into -1.
    for (const HexCase& c : hexes) EXPECT_EQ(Tools::Hex2Ten(c.hex), c.value) << c.hex;
    // Nineteen digits overflow any 64-bit value; only the absence of an exception is required, not
    // a particular result.
    EXPECT_NO_THROW(Tools::Hex2Ten("123456789ABCDEF0123"));

    EXPECT_EQ(Tools::Ten2Hex("255"), "FF");
    EXPECT_EQ(Tools::Ten2Hex("4096"), "1000");
    EXPECT_EQ(Tools::Ten2Hex("0"), "0");
    EXPECT_EQ(Tools::Ten2Hex("18446744073709551615"), "FFFFFFFFFFFFFFFF");
    // This direction is strict, unlike Hex2Ten: the whole text must be an unsigned decimal number
    // of at most 64 bits, and an empty text is an error rather than 0.
    for (const char* bad : {"-1", "18446744073709551616", "", "12a", "1.0", "0x10"})
        EXPECT_THROW(Tools::Ten2Hex(bad), std::invalid_argument) << bad;
}

TEST(Tools, Utf8AndDigests) {
    const std::string mixed = "ok\xE4\xB8\xAD";
    EXPECT_EQ(Tools::UTF8GetBytes(mixed), std::vector<uint8_t>(mixed.begin(), mixed.end()));
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\xFF\xFE" "b", "a" + r + r + "b"},  // one per stray byte
        {"a\xE4\xB8", "a" + r},                // a truncated sequence is one
        {"\xC0\xAF", r + r},                   // overlong form
        {"\xF4\x90\x80\x80", r + r + r + r}, // past U+10FFFF
        {"\xED\xA0\x80", r + r + r},          // a surrogate
    };
    // Both directions repair bad input in the same way, so the text made from raw bytes and the
    // bytes made from a raw text must agree.
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes(c.in.begin(), c.in.end());
        EXPECT_EQ(Tools::UTF8GetString(bytes), c.out);
        const auto again = Tools::UTF8GetBytes(c.in);
        EXPECT_EQ(std::string(again.begin(), again.end()), c.out);
    }
    EXPECT_EQ(Tools::GetMD5HashFromString("abc"), "900150983cd24fb0d6963f7d28e17f72");
    const std::string text = "\xE4\xB8\xAD\xE6\x96\x87";
    // With -r, openssl prints the digest before anything else, so the first 32 characters are the
    // hex digits to compare.
    EXPECT_EQ(Tools::GetMD5HashFromString(text), test::RunCommand("openssl dgst -md5 -r", text).substr(0, 32));
    // The NUL and the bytes above 0x7F show that the digest covers the raw array, with no text
    // conversion and no stop at a zero.
    const std::vector<uint8_t> binary = {0, 255, 1, 128};
    EXPECT_EQ(Tools::GetMd5ByBytes(binary),
              test::RunCommand("openssl dgst -md5 -r", std::string("\0\xFF\x01\x80", 4)).substr(0, 32));
}

// Letters move by character code round the 58 codes from 'A' to 'z': z plus 7 is 129, less 58 is
// 71, which is G. An offset of 58 therefore changes no letter. Z plus 1 lands on 91, just past the
// capitals, and becomes a; Z plus 7 is 97, which is a already, so two offsets share one result.
// Digits turn separately by tens: 9 plus 255 is 264, giving 4. Punctuation and bytes beyond ASCII
// stay as they are.
TEST(Tools, ChatRotation) {
    struct Case {
        const char* in;
        uint8_t offset;
        const char* out;
    } cases[] = {
        {"Az9", 1, "BA0"},    {"Z", 1, "a"},         {"z", 1, "A"},
        {"Tz", 7, "aG"},      {"Z", 7, "a"},         {"Hello", 3, "Khoor"},
        {"2024", 3, "5357"},  {"a, b!", 3, "d, e!"}, {"Any text 9", 0, "Any text 9"},
        {"", 5, ""},          {"\xE4\xB8\xAD" "a", 1, "\xE4\xB8\xAD" "b"},
        {"abc", 58, "abc"},   {"9", 255, "4"},
    };
    // The unary plus promotes the offset to int; as a uint8_t it would be printed as a character.
    for (const Case& c : cases) EXPECT_EQ(Tools::TranChatStringA1(c.in, c.offset), c.out) << c.in << " " << +c.offset;
}

TEST(Base64, StrictButSkipsLineBreaksAndBlanks) {
    EXPECT_EQ(base64::Encode(std::string_view("")), "");
    EXPECT_EQ(base64::Encode(std::string_view("f")), "Zg==");
    EXPECT_EQ(base64::Encode(std::string_view("fo")), "Zm8=");
    EXPECT_EQ(base64::Encode(std::string_view("foobar")), "Zm9vYmFy");
    const std::string long_(200, 'x');
    // MIME encoders break lines after 76 characters; 200 input bytes are enough to show that this
    // one does not.
    EXPECT_EQ(base64::Encode(long_).find('\n'), std::string::npos);
    EXPECT_EQ(base64::Encode(long_), test::RunCommand("base64 -w0", long_));

    // Turns the decoded bytes into a string that compares with a literal, while keeping a refusal
    // distinct from an empty result.
    auto text = [](std::string_view s) -> std::optional<std::string> {
        auto b = base64::Decode(s);
        if (!b) return std::nullopt;
        return std::string(b->begin(), b->end());
    };
    EXPECT_EQ(text("Zm9vYmFy"), "foobar");
    EXPECT_EQ(text("Zm8="), "fo");
    EXPECT_EQ(text("Zg=="), "f");
    EXPECT_EQ(text(""), "");
    EXPECT_EQ(text("Zm9v\r\nYmFy \t"), "foobar");
    // The rows cover a missing padding character, a lone extra character, data after padding, too
    // much padding, a character outside the alphabet, two padded texts joined together, the URL
    // alphabet with its minus and underscore, and a control character, which is not skipped the
    // way line breaks and blanks are.
    for (const char* bad : {"Zm9", "Zm9vY", "Zg=a", "Z===", "====", "Zm9v*mFy", "Zg==Zg==", "Zm-_", "Zm8=\x01"})
        EXPECT_FALSE(base64::Decode(bad).has_value()) << bad;
}

namespace {
using ToolsScriptTest = test::ShellTest;

// Runs a chunk and returns its first result as text. It uses the shared Lua state, so it is called
// from tests on the ToolsScriptTest fixture.
std::string RunLua(const std::string& code) {
    lua_State* L = LuaMgr::Inst().luaEnv();
    // The globals are pushed as the environment that LoadChunk finds at index -1. Once the chunk
    // lies above them they are removed, because PCall expects the function on top.
    lua_pushglobaltable(L);
    LoadChunk(L, code, "tools.lua", -1);
    lua_remove(L, -2);
    PCall(L, 0, 1);
    size_t n = 0;
    // luaL_tolstring also converts nil, numbers and booleans, and it pushes the text as a new
    // value. The stack then holds the result and its text, hence the pop of two, which has to wait
    // until the bytes are copied since Lua owns them.
    const char* s = luaL_tolstring(L, -1, &n);
    std::string out(s, n);
    lua_pop(L, 2);
    return out;
}
}  // namespace

TEST_F(ToolsScriptTest, RowsTakeScriptValues) {
    // GetUnixTime reads its fields as local time while os.date with '!' yields UTC fields, so the
    // round trip to 86400 holds only in this zone.
    LocalZone utc("UTC");
    // In the error rows select(2, pcall(...)) drops the false and leaves the message. A table
    // without a day fails while arguments are matched, whereas 30 February gets through and is
    // refused by the date check. Offsets 256 and -1 do not fit a byte. An explicit nil as
    // Decrypt's second argument is refused although leaving it out works. The cipher text in the
    // last row has 16 characters, two of them padding, so it decodes to 10 bytes, short of a
    // block.
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"return Vell.Tools.GetUnixTime({year=2024, month=2, day=29, hour=12, min=30, sec=15})", "1709209815"},
        {"return Vell.Tools.GetUnixTime(os.date('!*t', 86400))", "86400"},
        {"return Vell.Tools.GetUnixTime({year=1970, month=1, day=1, sec=2.5})", "2"},
        {"return select(2, pcall(Vell.Tools.GetUnixTime, {year=2024, month=2}))",
         "invalid arguments to Vell.Tools.GetUnixTime!"},
        {"return select(2, pcall(Vell.Tools.GetUnixTime, {year=2024, month=2, day=30}))",
         "GetUnixTime: not a valid date and time"},
        {"return Vell.Tools.Hex2Ten('FFFFFFFF')", "-1"},
        {"return Vell.Tools.Ten2Hex('4096')", "1000"},
        {"return Vell.Tools.TranChatStringA1('Tz', 7)", "aG"},
        {"return tostring(Vell.Tools.TranChatStringA1(nil, 0))", "nil"},
        {"return Vell.Tools.TranChatStringA1(nil, 3)", ""},
        {"return select(2, pcall(Vell.Tools.TranChatStringA1, 'x', 256))",
         "invalid arguments to Vell.Tools.TranChatStringA1!"},
        {"return select(2, pcall(Vell.Tools.TranChatStringA1, 'x', -1))",
         "invalid arguments to Vell.Tools.TranChatStringA1!"},
        {"return Vell.Tools.GetMd5ByBytes(Vell.Tools.UTF8GetBytes('abc'))", "900150983cd24fb0d6963f7d28e17f72"},
        {"return #Vell.Tools.UTF8GetString('\\xff')", "3"},
        {"return select(2, pcall(Vell.Tools))", "Vell.Tools does not have a constructor!"},
        {"return Ferrox.Tools.Md5('abc', nil, false, true)", "90-01-50-98-3C-D2-4F-B0-D6-96-3F-7D-28-E1-7F-72"},
        {"return select(2, pcall(Ferrox.Association.Decrypt, Ferrox.Association.Encrypt('x'), nil))",
         "invalid arguments to Ferrox.Association.Decrypt!"},
        {"return Ferrox.Association.Decrypt(Ferrox.Association.Encrypt('\xE4\xB8\xAD'))", "\xE4\xB8\xAD"},
        {"return select(2, pcall(Ferrox.Association.Decrypt, 'bm90IGJsb2Nrcw=='))",
         "the cipher text is not a whole number of 16-byte blocks"},
    };
    // The code is added to the failure message because the rows have no names of their own.
    for (const Case& c : cases) EXPECT_EQ(RunLua(c.code), c.result) << c.code;
}

// The encoding functions choose their form by the arguments given. With an index, a count and a
// target, indexes start at 0 and a filled copy follows the number written: 'hey', 1, 2 into '....'
// at 1 gives 2 and ".ey.". Index 2 with count 2 would end at 4, past the three bytes, and is an
// error. A normalization form in place of bytes turns EncodingGetString into a yes-or-no question.
TEST_F(ToolsScriptTest, EncodingRows) {
    // Characters travel as tables of UTF-16 units, so 70000 is refused. Lua's '\45\78' is decimal
    // for the bytes 2D 4E, which little-endian UTF-16 reads as 0x4E2D, or 20013. The decoder keeps
    // state between calls: two bytes of a three-byte character give nothing, and the third
    // completes it. Maximum sizes allow for one extra character, (10 + 1) * 3 = 33 in UTF-8 and
    // (10 + 1) * 2 = 22 in UTF-16. A clone equals its source but is no longer read-only.
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {"local T, e = Vell.Tools, Engine.Encoding.UTF8 "
         "return T.EncodingWebName(e) .. ' ' .. T.EncodingCodePage(e) .. ' ' .. tostring(T.EncodingIsReadOnly(e))",
         "utf-8 65001 true"},
        {"local e = Engine.Encoding.GetEncoding('GBK') return Vell.Tools.EncodingCodePage(e) .. ' ' .. "
         "tostring(Vell.Tools.EncodingIsSingleByte(e))",
         "936 false"},
        {"local b = Vell.Tools.EncodingGetBytes(Engine.Encoding.GetEncoding('gbk'), '\xE4\xB8\xAD') "
         "return string.format('%02X%02X', b:byte(1, 2))",
         "D6D0"},
        {"local c = Vell.Tools.EncodingGetChars(Engine.Encoding.Unicode, 'A\\0\\45\\78') "
         "return #c .. ' ' .. c[1] .. ' ' .. c[2]",
         "2 65 20013"},
        {"return table.concat(Vell.Tools.EncodingGetChars(Engine.Encoding.UTF8, 'h\xC3\xA9'), ',')", "104,233"},
        {"local T, e = Vell.Tools, Engine.Encoding.UTF8 return T.EncodingGetString(e, T.EncodingGetBytes(e, {104, 233}))",
         "h\xC3\xA9"},
        {"local n, b = Vell.Tools.EncodingGetBytes(Engine.Encoding.ASCII, 'hey', 1, 2, '....', 1) return n .. b",
         "2.ey."},
        {"local n, c = Vell.Tools.EncodingGetChars(Engine.Encoding.ASCII, 'xyz', 1, 2, {45, 45, 45}, 1) "
         "return n .. ' ' .. table.concat(c, ',')",
         "2 45,121,122"},
        {"return select(2, pcall(Vell.Tools.EncodingGetBytes, Engine.Encoding.ASCII, 'hey', 2, 2))",
         "GetBytes: index and count do not lie inside the array"},
        {"local T, e = Vell.Tools, Engine.Encoding.ASCII return T.EncodingGetString(e, T.EncodingGetBytes(e, 'caf\xC3\xA9'))",
         "caf?"},
        {"local T = Vell.Tools return #T.EncodingGetPreamble(Engine.Encoding.UTF8) .. ' ' .. "
         "#T.EncodingGetPreamble(Engine.Encoding.ASCII)",
         "3 0"},
        {"return tostring(Vell.Tools.EncodingGetString(Engine.Encoding.ASCII, Engine.Encoding.FormKD)) .. ' ' .. "
         "tostring(Vell.Tools.IsAlwaysNormalized(Engine.Encoding.UTF8)) .. ' ' .. "
         "tostring(Vell.Tools.IsAlwaysNormalized(Engine.Encoding.Latin1))",
         "true false true"},
        {"local T = Vell.Tools local c = T.EncodingClone(Engine.Encoding.UTF8) "
         "return tostring(T.EncodingIsReadOnly(c)) .. tostring(T.EncodingEquals(c, Engine.Encoding.UTF8)) "
         ".. tostring(T.EncodingEquals(c, Engine.Encoding.ASCII)) .. tostring(T.EncodingEquals(c, nil)) "
         ".. tostring(T.EncodingEquals(c, 'utf-8')) .. tostring(T.EncodingEquals(c, {}))",
         "falsetruefalsefalsefalsefalse"},
        {"local d = Vell.Tools.EncodingGetDecoder(Engine.Encoding.UTF8) local a = d:GetChars('\\xE4\\xB8') "
         "local b = d:GetChars('\\xAD') return #a .. ' ' .. b[1]",
         "0 20013"},
        {"return select(2, pcall(Engine.Encoding.GetEncoding, 'no-such-set'))", "unknown text encoding \"no-such-set\""},
        {"local T = Vell.Tools return T.EncodingGetMaxByteCount(Engine.Encoding.UTF8, 10) .. ' ' .. "
         "T.EncodingGetMaxByteCount(Engine.Encoding.Unicode, 10)",
         "33 22"},
        {"return select(2, pcall(Vell.Tools.EncodingGetBytes, Engine.Encoding.UTF8, {70000}))",
         "invalid arguments to Vell.Tools.EncodingGetBytes!"},
    };
    // The whole table runs in one Lua state, which is why the snippets keep their variables local:
    // a global would still be there for the rows after it.
    for (const Case& c : cases) EXPECT_EQ(RunLua(c.code), c.result) << c.code;
}
