// The shell's JSON writer and member reader.
#include <gtest/gtest.h>

#include "util/Json.h"

using namespace vell;
using json::JsonError;
using json::Value;

// By default the output is pure ASCII, and bad UTF-8 becomes U+FFFD rather than an error. For the
// pair, U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
// 0x200, give DE00. E4 B8 is a valid start cut short, so it is replaced once; ED cannot be
// followed by A0, so ED, A0 and 80 are replaced one by one.
TEST(JsonWriter, EscapesAsTheShellWrites) {
    struct Case {
        const char* name;
        std::string text;
        std::string written;
    } cases[] = {
        {"printable ASCII stays", "abc XYZ 09 ~!@#$%^&*()/", R"("abc XYZ 09 ~!@#$%^&*()/")"},
        {"short escapes", "\"\\\b\f\n\r\t", R"("\"\\\b\f\n\r\t")"},
        {"other controls and DEL", std::string("\x01\x1F\x7F", 3), R"("\u0001\u001F\u007F")"},
        {"NUL", std::string("a\0b", 3), R"("a\u0000b")"},
        {"upper-case hex digits", "\xC3\xA9\xE4\xB8\xAD", R"("\u00E9\u4E2D")"},
        {"surrogate pair above U+FFFF", "\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
        {"stray byte", "a\xFFz", R"("a\uFFFDz")"},
        {"truncated sequence is one replacement", "a\xE4\xB8z", R"("a\uFFFDz")"},
        {"surrogate encoded in UTF-8", "\xED\xA0\x80", R"("\uFFFD\uFFFD\uFFFD")"},
        {"a real U+FFFD", "\xEF\xBF\xBD", R"("\uFFFD")"},
    };
    for (const Case& c : cases) EXPECT_EQ(json::Write(Value(c.text)), c.written) << c.name;
}

TEST(JsonWriter, CompactInInsertionOrderAndNumbersInShortestForm) {
    Value v = Value::object();
    v["zeta"] = 1;
    v["alpha"] = Value::array({true, false, nullptr});
    v["mid"] = -7;
    // Assigning to an existing key changes the value only, so "zeta" is still written first, now
    // as a text.
    v["zeta"] = "again";  // keeps its place
    v["real"] = 0.1;
    v["whole"] = 6.0;
    // The next two values are the largest unsigned and the smallest signed 64-bit integers; both
    // must come out digit for digit, without passing through a double. The smallest is spelled as
    // a subtraction because its magnitude does not fit a signed literal.
    v["big"] = 18446744073709551615ull;
    v["neg"] = -9223372036854775807ll - 1;
    v["exp"] = 1e20;
    v["nested"] = {{"b", Value::object()}, {"a", Value::array()}};
    EXPECT_EQ(json::Write(v),
              R"({"zeta":"again","alpha":[true,false,null],"mid":-7,"real":0.1,"whole":6.0,)"
              R"("big":18446744073709551615,"neg":-9223372036854775808,"exp":1e+20,"nested":{"b":{},"a":[]}})");
    // Same bytes as nlohmann's own compact dump wherever that one is ASCII.
    EXPECT_EQ(json::Write(v), v.dump());
    // Keys go through the same escaping as values.
    Value keys = {{"\xE4\xB8\xAD", 1}};
    EXPECT_EQ(json::Write(keys), R"({"\u4E2D":1})");
}

// In this form the three-byte character and DEL stay as raw bytes, and only the quote and the line
// feed are escaped. The stray 0xFF still turns into U+FFFD, here as its three UTF-8 bytes, so the
// output remains valid UTF-8.
TEST(JsonWriter, Utf8FormEscapesOnlyWhatJsonRequires) {
    Value v = {{"t", "\xE4\xB8\xAD\"\n\x7F\xFF"}};
    EXPECT_EQ(json::Write(v, json::Escape::Utf8), "{\"t\":\"\xE4\xB8\xAD\\\"\\n\x7F\xEF\xBF\xBD\"}");
}

TEST(JsonReader, MembersReadAsTheirText) {
    const Value obj = json::Parse(R"({"n":7,"s":"7","neg":" -12 ","big":4294967296,"real":7.5,"whole":7.0,)"
                                  R"("t":true,"z":null,"e":"","o":{"a":[1,"x"]},"u":"\u4e2d"})");
    // Numbers and texts are interchangeable to the readers: 7 and "7" give the same result, and
    // blanks around the digits are dropped. An absent member, null and "" all read as 0.
    EXPECT_EQ(json::ReadInt32(obj, "n"), 7);
    EXPECT_EQ(json::ReadInt32(obj, "s"), 7);
    EXPECT_EQ(json::ReadInt32(obj, "neg"), -12);
    EXPECT_EQ(json::ReadInt64(obj, "big"), 4294967296);
    EXPECT_EQ(json::ReadInt32(obj, "absent"), 0);
    EXPECT_EQ(json::ReadInt32(obj, "z"), 0);
    EXPECT_EQ(json::ReadInt32(obj, "e"), 0);
    EXPECT_FLOAT_EQ(json::ReadFloat(obj, "real"), 7.5f);
    EXPECT_FLOAT_EQ(json::ReadFloat(obj, "s"), 7.0f);
    EXPECT_DOUBLE_EQ(json::ReadDouble(obj, "absent"), 0);

    // The text of a number keeps its kind, so 7.0 reads as "7.0" and not "7". That is also why
    // "whole" is refused as an integer further down.
    EXPECT_EQ(json::ReadText(obj, "n"), "7");
    EXPECT_EQ(json::ReadText(obj, "real"), "7.5");
    EXPECT_EQ(json::ReadText(obj, "whole"), "7.0");
    EXPECT_EQ(json::ReadText(obj, "t"), "true");
    EXPECT_EQ(json::ReadText(obj, "z"), "");
    EXPECT_EQ(json::ReadText(obj, "absent"), "");
    // Objects and arrays read as their compact JSON, while a string is returned decoded, without
    // quotes or escapes.
    EXPECT_EQ(json::ReadText(obj, "o"), R"({"a":[1,"x"]})");
    EXPECT_EQ(json::ReadText(obj, "u"), "\xE4\xB8\xAD");
    EXPECT_EQ(json::ReadText(Value(), "x"), "");  // null reads as an object without members

    // A member that is there but does not fit throws instead of falling back to 0: 4294967296
    // exceeds the 32-bit range, "7.0" has a fraction, and true and an object are not numbers.
    for (const char* bad : {"big", "whole", "t", "o"}) EXPECT_THROW(json::ReadInt32(obj, bad), JsonError) << bad;
    EXPECT_THROW(json::ReadFloat(obj, "t"), JsonError);
    EXPECT_THROW(json::ReadText(Value::array(), "x"), JsonError);
}

// Accepted are blanks around the number, one optional sign and decimal digits, within the 32-bit
// range on both ends. A text of blanks alone throws, unlike the empty text, which
// MembersReadAsTheirText shows reading as 0.
TEST(JsonReader, IntegerTexts) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"0", true, 0},          {"+5", true, 5},       {"\t-5\r\n", true, -5},     {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483648LL}, {"2147483648", false, 0}, {"-2147483649", false, 0},
        {"7.0", false, 0},       {"1e3", false, 0},     {"0x10", false, 0},         {"--1", false, 0},
        {"+-1", false, 0},       {"1 2", false, 0},     {" ", false, 0},            {"abc", false, 0},
    };
    for (const Case& c : cases) {
        const Value obj = {{"v", c.text}};
        if (c.ok) {
            EXPECT_EQ(json::ReadInt32(obj, "v"), c.value) << c.text;
        } else {
            EXPECT_THROW(json::ReadInt32(obj, "v"), JsonError) << c.text;
        }
    }
}

TEST(JsonParse, DuplicatesDepthAndErrors) {
    // The last value of a repeated key wins but stays in the place of the first, so "a" is written
    // before "b" with the value 3.
    EXPECT_EQ(json::Write(json::Parse(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
    EXPECT_THROW(json::Parse("{"), JsonError);
    EXPECT_THROW(json::Parse(""), JsonError);
    // The brackets balance, so only the depth can be at fault. The limit lies somewhere from 500
    // levels, which must pass, to below 600.
    EXPECT_THROW(json::Parse(std::string(600, '[') + std::string(600, ']')), JsonError);
    EXPECT_NO_THROW(json::Parse(std::string(500, '[') + std::string(500, ']')));
    // Brackets inside strings are not nesting.
    EXPECT_NO_THROW(json::Parse("\"" + std::string(600, '[') + "\""));
}

TEST(JsonParse, LocatedValuesNameTheirLines) {
    const std::string text = "{\n  \"rules\": [\n    { \"method\": \"A\",\n      \"n\": 5 },\n    \"x\",\n"
                             "    { \"k/~\": [ 1,\n 2 ] }\n  ]\n}\n";
    // Values are addressed by JSON Pointer, where "~1" stands for a slash and "~0" for a tilde, so
    // the key "k/~" is written "k~1~0".
    json::Located doc = json::ParseLocated(text);
    EXPECT_EQ(doc.value["rules"][0]["method"], "A");
    EXPECT_EQ(doc.LineOf("/rules"), 2);
    EXPECT_EQ(doc.LineOf("/rules/0"), 3);
    EXPECT_EQ(doc.LineOf("/rules/0/method"), 3);
    EXPECT_EQ(doc.LineOf("/rules/0/n"), 4);
    EXPECT_EQ(doc.LineOf("/rules/1"), 5);
    EXPECT_EQ(doc.LineOf("/rules/2/k~1~0"), 6);
    EXPECT_EQ(doc.LineOf("/rules/2/k~1~0/1"), 6);  // a number takes the line of the last token seen
    EXPECT_EQ(doc.LineOf("/rules/0/absent"), 3);
    EXPECT_EQ(doc.LineOf(""), 1);
    try {
        json::ParseLocated("{\n\"a\": 1,\n\"b\" 2 }");
        ADD_FAILURE();
    } catch (const json::JsonSyntaxError& e) {
        EXPECT_EQ(e.line(), 3);
    }
}

// Parsed texts carry purchase tokens and signatures: an error names where and why, never the bytes.
TEST(JsonParse, ErrorsNamePositionAndReasonWithoutTheText) {
    // Columns count from 1 and mark where reading stopped: the first text has 26 characters and
    // its missing quote is reported at column 27, while in the second the bad literal breaks at
    // its first letter, column 7. Messages of Parse are compared whole, so any quoted input would
    // show.
    struct Case {
        std::string text;
        std::string message;  // JsonError's text of Parse
    } cases[] = {
        {R"({"token":"SECRET-TOKEN-abc)",
         "invalid JSON at line 1, column 27: syntax error while parsing value - invalid string: missing closing "
         "quote"},
        {"{\n \"t\": SECRETx}", "invalid JSON at line 2, column 7: syntax error while parsing value - invalid literal"},
        {"[1e99999SECRET]", "invalid JSON at line 1, column 8: number overflow"},
        {R"({"a":"SECRET)" "\x01" R"("})",
         "invalid JSON at line 1, column 13: syntax error while parsing value - invalid string: control character "
         "U+0001 (SOH) must be escaped to \\u0001"},
        // A token that ends like the message's own tail is still left out.
        {R"({"a":tSECRET'; expected ']')",
         "invalid JSON at line 1, column 7: syntax error while parsing value - invalid literal"},
        {R"({"a":1} SECRET)",
         "invalid JSON at line 1, column 9: syntax error while parsing value - invalid literal; expected end of input"},
        {"{\"a\" 1}", "invalid JSON at line 1, column 6: syntax error while parsing object separator - unexpected "
                      "number literal; expected ':'"},
    };
    for (const Case& c : cases) {
        try {
            json::Parse(c.text);
            ADD_FAILURE() << c.text;
        } catch (const JsonError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.text;
        }
        // The locating parser has to leave the text out as well; here only the absence of the
        // marker word is checked, not the wording.
        try {
            json::ParseLocated(c.text);
            ADD_FAILURE() << c.text;
        } catch (const json::JsonSyntaxError& e) {
            EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
        }
    }
}
