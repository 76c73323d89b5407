/*
 * Checks the update manifest code at three levels: single entries and revision texts, the
 * dictionary that collects entries, and the readers and writers that turn text or files into them.
 * Dictionaries are flattened to plain rows, so a comparison covers both the values and the order
 * of entries. Texts that cannot be read must give a fixed fallback, such as 0 or a skipped line,
 * and leave the lines around them readable. A seeded generator of odd lines holds the fast line
 * reader to the answers of the JSON reader. The file tests each work in a temporary folder of
 * their own, removed afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "update/Manifest.h"
#include "update/Structure.h"
#include "util/FileIO.h"

namespace fs = std::filesystem;

namespace vell {
namespace {

using NMS = Structure::StreamingNMS;
using Row = std::tuple<std::string, std::string, int64_t>;

// Copies name, digest and size of each entry in iteration order. Comparing rows rather than the
// dictionaries' shared pointers lets two separately parsed dictionaries count as equal, and a
// wrong order shows up as a difference. ftype, Data and handler are not covered, so tests that
// care about them look at the entry itself.
std::vector<Row> Rows(const ManifestDic& dic) {
    std::vector<Row> rows;
    for (const auto& e : dic) rows.emplace_back(e->fileName, e->md5, e->fileSize);
    return rows;
}

TEST(StreamingNMS, ConstructorsSetOnlyTheirFields) {
    NMS empty;
    EXPECT_EQ(empty.fileName, "");
    EXPECT_EQ(empty.md5, "");
    EXPECT_EQ(empty.fileSize, 0);
    EXPECT_EQ(empty.ftype, 0);
    EXPECT_TRUE(empty.Data.empty());
    EXPECT_EQ(empty.handler, nullptr);

    // The three-argument constructor leaves ftype and handler as in a default entry, so an entry
    // made from a manifest line carries nothing beyond what the line says.
    NMS e("main/ui", "x", 1234);
    EXPECT_EQ(Row(e.fileName, e.md5, e.fileSize), Row("main/ui", "x", 1234));
    EXPECT_EQ(e.ftype, 0);
    EXPECT_EQ(e.handler, nullptr);
}

TEST(StreamingNMS, ToJsonInsertsValuesUnescaped) {
    struct Case {
        NMS entry;
        std::string line;
    };
    const Case cases[] = {
        {NMS("a", "x", 0), R"({"fileName":"a", "md5":"x", "fileSize":0})"},
        {NMS("main", "x", 1234), R"({"fileName":"main", "md5":"x", "fileSize":1234})"},
        {NMS(), R"({"fileName":"", "md5":"", "fileSize":0})"},
        {NMS("b", "y", -7), R"({"fileName":"b", "md5":"y", "fileSize":-7})"},
        {NMS("big", "z", INT64_MIN), R"({"fileName":"big", "md5":"z", "fileSize":-9223372036854775808})"},
        {NMS("ui/登录", "q\"\\", 1), "{\"fileName\":\"ui/登录\", \"md5\":\"q\"\\\", \"fileSize\":1}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.entry.ToJson(), c.line);
}

// The digests are written out instead of being computed here, so a change to the separator or to
// the way the size is printed fails the test. Non-ASCII names, a negative size and an empty name
// are part of the fixed results.
TEST(StreamingNMS, GetMD5IsLowerHexOfNameUnderscoreSize) {
    // Expected values from md5sum of the same bytes.
    EXPECT_EQ(NMS::GetMD5("main", 1234), "cbf4fb727f86544965bd1ee318905c5b");
    EXPECT_EQ(NMS::GetMD5("a", 0), "6a9275b7f966e45ffb33492e358c8dff");
    EXPECT_EQ(NMS::GetMD5("ui/登录", -5), "5bb2b33f1cc5e7790db97c30222afd6f");
    EXPECT_EQ(NMS::GetMD5("", 0), "a764b4bf13a360c7ac2a35ec4ca96c95");
}

TEST(Revision, ParseTable) {
    struct Case {
        std::string text;
        int32_t value;
    };
    // White space around the number is dropped, one sign is accepted, and all that remains must be
    // decimal digits within the int32 range. Otherwise the result is 0, not a clamped or partial
    // number: 2147483648 gives 0, and so does 42abc. A result of 0 therefore does not tell a real
    // revision 0 from an unreadable text. The last case passes its length explicitly because a
    // plain literal would end at the NUL and read as a valid 42.
    const Case cases[] = {
        {"42", 42},
        {" 42 \r\n", 42},
        {"\t\v\f42\n", 42},
        {"+42", 42},
        {"-5", -5},
        {"-0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {"4.2", 0},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"99999999999999999999", 0},
        {"+", 0},
        {"-", 0},
        {"+-4", 0},
        {"- 4", 0},
        {"4 2", 0},
        {"42abc", 0},
        {"0x10", 0},
        {"\xEF\xBB\xBF"
         "42",
         0},  // a byte-order mark is not white space
        {std::string("42\0", 3), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseRevision(c.text), c.value) << "text: [" << c.text << "]";
}

TEST(Revision, TextIsBareDecimal) {
    EXPECT_EQ(RevisionText(0), "0");
    EXPECT_EQ(RevisionText(105), "105");
    EXPECT_EQ(RevisionText(-5), "-5");
    EXPECT_EQ(RevisionText(INT32_MIN), "-2147483648");
    // Round trip through both functions, with the two ends of the range. INT32_MIN matters because
    // its magnitude, 2147483648, does not fit in an int32, so code that negates the value or
    // parses the digits as a positive int32 would break here.
    for (int32_t v : {0, 1, -1, 105, INT32_MAX, INT32_MIN}) EXPECT_EQ(ParseRevision(RevisionText(v)), v);
}

// Add returns false and changes nothing when the name is already present or the pointer is null.
// The third Add offers "b" with digest "3", yet the row still shows digest "1" in first place.
TEST(ManifestDic, KeepsInsertionOrderAndFirstEntryOfAName) {
    ManifestDic dic;
    auto b = std::make_shared<NMS>("b", "1", 1);
    EXPECT_TRUE(dic.Add(b));
    EXPECT_TRUE(dic.Add(std::make_shared<NMS>("a", "2", 2)));
    EXPECT_FALSE(dic.Add(std::make_shared<NMS>("b", "3", 3)));
    EXPECT_FALSE(dic.Add(nullptr));
    EXPECT_EQ(dic.Size(), 2u);
    EXPECT_EQ(Rows(dic), (std::vector<Row>{{"b", "1", 1}, {"a", "2", 2}}));
    // Compares pointers, not values: Find hands back the very object that was added, which is what
    // makes the sharing checked further down possible.
    EXPECT_EQ(dic.Find("b"), b);
    EXPECT_EQ(dic.Find("B"), nullptr);  // exact, case-sensitive keys
    EXPECT_TRUE(dic.Contains("a"));
    EXPECT_FALSE(dic.Contains("c"));

    // Entries are shared: a change through one holder shows in every other.
    ManifestDic other;
    other.Add(dic.Find("a"));
    other.Find("a")->md5 = "changed";
    EXPECT_EQ(dic.Find("a")->md5, "changed");

    dic.Clear();
    EXPECT_TRUE(dic.Empty());
    EXPECT_FALSE(dic.Contains("a"));
    // After Clear the name must be free again. If the lookup by name kept its old keys while the
    // list was emptied, this Add would be refused as a duplicate.
    EXPECT_TRUE(dic.Add(std::make_shared<NMS>("a", "4", 4)));
    EXPECT_EQ(Rows(dic), (std::vector<Row>{{"a", "4", 4}}));
}

TEST(ManifestDic, GrowsWithoutLosingEntries) {
    ManifestDic dic;
    // Reserves far less than is added, so the dictionary has to grow many times past the hint.
    // Lookups and order must survive each growth.
    dic.Reserve(10);
    const int kCount = 20000;
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(dic.Add(std::make_shared<NMS>("f" + std::to_string(i), std::to_string(i), i)));
    }
    // Offers every seventh name a second time. All must be refused, and the size check that
    // follows proves that the refused entries were not stored either.
    for (int i = 0; i < kCount; i += 7)
        EXPECT_FALSE(dic.Add(std::make_shared<NMS>("f" + std::to_string(i), "", 0)));
    ASSERT_EQ(dic.Size(), static_cast<size_t>(kCount));
    int i = 0;
    for (const auto& e : dic) {
        // Each fileSize was set to the index at which the entry was added, so comparing it with a
        // running counter proves the iteration order without a second list.
        ASSERT_EQ(e->fileSize, i);
        ASSERT_EQ(dic.Find(e->fileName), e);
        ++i;
    }
    // The names run from f0 to f19999, so f20000 is the first one past the end.
    EXPECT_FALSE(dic.Contains("f20000"));
    EXPECT_FALSE(dic.Contains(""));
}

// The line end after the last entry must not produce an extra, empty entry, and a text made up of
// line ends alone gives an empty dictionary.
TEST(ManifestRead, TrailingLineEndGivesExactlyTheEntries) {
    const std::string text =
        "{\"fileName\":\"main\", \"md5\":\"x\", \"fileSize\":1234}\n"
        "{\"fileName\":\"ui/login\", \"md5\":\"y\", \"fileSize\":5}\n";
    EXPECT_EQ(Rows(ParseManifest(text)), (std::vector<Row>{{"main", "x", 1234}, {"ui/login", "y", 5}}));
    EXPECT_TRUE(ParseManifest("").Empty());
    EXPECT_TRUE(ParseManifest("\n\n\r\n").Empty());
}

TEST(ManifestRead, CrLfReadsLikeLf) {
    // The three lines differ on purpose: one in the layout ToJson writes, one without spaces and
    // with a quoted size, and one with an escaped slash in the name. A carriage return must be
    // harmless in each form.
    const std::string lf =
        "{\"fileName\":\"a\", \"md5\":\"1\", \"fileSize\":1}\n"
        "{\"fileName\":\"b\",\"md5\":\"2\",\"fileSize\":\"2\"}\n"
        "{\"fileName\":\"c\\/d\", \"md5\":\"3\", \"fileSize\":3}\n";
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    auto rows = Rows(ParseManifest(lf));
    // Guards the comparison below: two empty results would also be equal.
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(Rows(ParseManifest(crlf)), rows);
}

TEST(ManifestRead, BadLinesAreSkippedAndLaterLinesRead) {
    // Mixes lines that are not objects, objects without a usable name, broken JSON and ill-formed
    // UTF-8 between two good entries. A null or array as the name counts as no name, and keys are
    // case-sensitive. The last line has no line end and must still be read, so "b" also proves
    // that no bad line stopped the reader.
    const std::string text =
        "{\"fileName\":\"a\", \"md5\":\"first\", \"fileSize\":1}\n"
        "{\"md5\":\"x\", \"fileSize\":3}\n"  // no file name
        "not json\n"
        "[1, 2]\n"
        "\"text\"\n"
        "{\"fileName\":\"broken\"\n"
        "{\"fileName\":null, \"md5\":\"n\"}\n"
        "{\"fileName\":[\"arr\"]}\n"
        "{\"FileName\":\"wrong case\"}\n"
        "{\"fileName\":\"bad\xC0\x80utf8\"}\n"
        "{\"fileName\":\"a\", \"md5\":\"second\", \"fileSize\":2}\n"  // first line of a name wins
        "\n"
        "{\"fileName\":\"b\", \"md5\":\"y\", \"fileSize\":9}";
    EXPECT_EQ(Rows(ParseManifest(text)), (std::vector<Row>{{"a", "first", 1}, {"b", "y", 9}}));
}

TEST(ManifestRead, MembersReadAsText) {
    struct Case {
        std::string line;
        Row row;
    };
    // The size is judged by its text, not by its numeric value: 1e3 and 12.0 are valid JSON
    // numbers but not plain whole numbers, so they read as 0, while the string " +1234 " reads as
    // 1234. A size one past the int64 range gives 0 too. An md5 inside a nested object is not
    // taken for the entry's own. A name that is present but empty still makes an entry, unlike a
    // missing name.
    const Case cases[] = {
        {R"({"fileName":"a", "md5":"x", "fileSize":1234})", {"a", "x", 1234}},
        {R"({"fileName":"a", "md5":"x", "fileSize":"1234"})", {"a", "x", 1234}},
        {R"({"fileName":"a", "md5":"x", "fileSize":" +1234 "})", {"a", "x", 1234}},
        {R"({"fileName":"a", "md5":"x", "fileSize":-3})", {"a", "x", -3}},
        {R"({"fileName":"a", "md5":"x", "fileSize":9223372036854775807})", {"a", "x", INT64_MAX}},
        {R"({"fileName":"a", "md5":"x", "fileSize":-9223372036854775808})", {"a", "x", INT64_MIN}},
        // Texts that are not a 64-bit whole number read as 0.
        {R"({"fileName":"a", "md5":"x", "fileSize":9223372036854775808})", {"a", "x", 0}},
        {R"({"fileName":"a", "md5":"x", "fileSize":1e3})", {"a", "x", 0}},
        {R"({"fileName":"a", "md5":"x", "fileSize":12.0})", {"a", "x", 0}},
        {R"({"fileName":"a", "md5":"x", "fileSize":"12kB"})", {"a", "x", 0}},
        {R"({"fileName":"a", "md5":"x", "fileSize":true})", {"a", "x", 0}},
        {R"({"fileName":"a", "md5":"x", "fileSize":null})", {"a", "x", 0}},
        // Absent members keep their defaults; unknown ones are ignored.
        {R"({"fileName":"a"})", {"a", "", 0}},
        {R"({"size":5, "fileName":"a", "extra":{"md5":"no"}})", {"a", "", 0}},
        // Numbers in text fields read as their digits.
        {R"({"fileName":7, "md5":123, "fileSize":1})", {"7", "123", 1}},
        {R"({"fileName":"a", "md5":false})", {"a", "false", 0}},
        // Any order and spacing, escapes, a byte-order mark, trailing white space.
        {" {\t\"fileSize\" : 5 , \"md5\" : \"m\" , \"fileName\" : \"a\" } \r", {"a", "m", 5}},
        {R"({"fileName":"ui\/\u767b\u5f55", "md5":"\"q\"", "fileSize":1})", {"ui/登录", "\"q\"", 1}},
        {"\xEF\xBB\xBF{\"fileName\":\"a\"}", {"a", "", 0}},
        {R"({"fileName":"", "md5":"e"})", {"", "e", 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rows(ParseManifest(c.line)), std::vector<Row>{c.row}) << "line: " << c.line;
    }
}

// Reading merges into what the dictionary already holds. The first-entry rule of Add applies
// across calls, so whichever manifest is read first wins for a shared name, and its digest and
// size stay.
TEST(ManifestRead, AddsToAFilledDictionaryWithoutReplacing) {
    ManifestDic dic;
    dic.Add(std::make_shared<NMS>("a", "kept", 1));
    ReadManifestText("{\"fileName\":\"a\", \"md5\":\"new\", \"fileSize\":2}\n{\"fileName\":\"b\"}\n", dic);
    EXPECT_EQ(Rows(dic), (std::vector<Row>{{"a", "kept", 1}, {"b", "", 0}}));
}

// The fast reader must agree with the full JSON reader wherever it answers.
std::string RandomLine(std::mt19937& rng) {
    // n must be greater than 0, since it is the divisor. Callers pass constants, sizes of
    // non-empty lists, or a line length plus one.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    static const std::vector<std::string> kKeys = {
        "\"fileName\"", "\"md5\"", "\"fileSize\"", "\"other\"", "\"file\\u004eame\"", "\"md5 \"", "\"\""};
    // The numbers sit on both sides of the int64 limits, and 01 and - are not JSON at all. Two
    // strings hold ill-formed UTF-8: an encoded surrogate (ED A0 80) and a code point above
    // U+10FFFF (F4 90 80 80). The nested object carries a fileName that must not be mistaken for
    // the outer one.
    static const std::vector<std::string> kValues = {"\"main/ui\"",
                                                     "\"\"",
                                                     "\"x\"",
                                                     "\"1234\"",
                                                     "\" -12 \"",
                                                     "\"a\\\"b\"",
                                                     "\"\xE7\x99\xBB\"",
                                                     "\"\xED\xA0\x80\"",
                                                     "\"\xF4\x90\x80\x80\"",
                                                     "0",
                                                     "-0",
                                                     "01",
                                                     "1234",
                                                     "-1234",
                                                     "9223372036854775807",
                                                     "9223372036854775808",
                                                     "-9223372036854775808",
                                                     "-9223372036854775809",
                                                     "18446744073709551616",
                                                     "1.5",
                                                     "1e3",
                                                     "-",
                                                     "true",
                                                     "null",
                                                     "[]",
                                                     "{}",
                                                     "{\"fileName\":\"n\"}"};
    // The empty string is listed three times out of seven, so a good share of the gaps have no
    // space and stay close to ordinary lines.
    static const std::vector<std::string> kSpace = {"", "", "", " ", "\t", "\r", "  "};
    static const char kByteList[] =
        "\"\\ \r\t,:{}[]0123456789-.eEu\x7F"
        "\0\x1F\x80\xBF\xC0\xC1\xC2\xE0\xED\xF0\xF4\xF5\xFF\xEF\xBB";
    // The list contains a NUL byte, so the length comes from sizeof, less the terminator. Building
    // the string from the pointer alone would drop everything from the NUL on.
    static const std::string kBytes(kByteList, sizeof kByteList - 1);

    // A string of random byte sequences around the edges of well-formed UTF-8.
    auto edgyString = [&] {
        // The final "a" is a literal of its own because it is a hex digit: written straight after
        // \xFF it would become part of that escape.
        static const std::string kLead(
            "\xC0\xC1\xC2\xDF\xE0\xE1\xEC\xED\xEE\xEF\xF0\xF1\xF3\xF4\xF5\xFF"
            "a");
        static const std::string kTail("\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0");
        std::string out = "\"";
        // Up to three groups, each a lead byte with up to three tail bytes. C2 80 is well formed,
        // for instance, while E0 80 80 is an overlong form and C2 alone is cut short.
        for (size_t n = pick(4); n > 0; --n) {
            out += kLead[pick(kLead.size())];
            for (size_t k = pick(4); k > 0; --k) out += kTail[pick(kTail.size())];
        }
        return out + "\"";
    };

    std::string line;
    // About a third of the lines come from ToJson, with sizes from -1000 upward, so that the
    // ordinary layout is well covered. The rest are assembled from the lists above with zero to
    // four members, zero giving a bare pair of braces.
    if (pick(3) == 0) {
        line = NMS("dir/f" + std::to_string(rng() % 1000), "d41d8cd98f00b204e9800998ecf8427e",
                   static_cast<int64_t>(rng()) - 1000)
                   .ToJson();
    } else {
        if (pick(10) == 0) line += "\xEF\xBB\xBF";
        line += kSpace[pick(kSpace.size())] + "{";
        size_t members = pick(5);
        for (size_t i = 0; i < members; ++i) {
            if (i > 0) line += kSpace[pick(kSpace.size())] + ",";
            line += kSpace[pick(kSpace.size())] + kKeys[pick(kKeys.size())] + kSpace[pick(kSpace.size())] +
                    ":" + kSpace[pick(kSpace.size())] +
                    (pick(4) == 0 ? edgyString() : kValues[pick(kValues.size())]);
        }
        line += kSpace[pick(kSpace.size())] + "}" + kSpace[pick(kSpace.size())];
    }
    // Half of the lines then get one to three single-byte edits. This yields lines that are almost
    // right, where a shortcut in the fast reader is most likely to differ from the JSON reader.
    if (pick(2) == 0) {
        for (size_t m = 1 + pick(3); m > 0; --m) {
            // The position may equal the length. Inserting there appends, while erasing or
            // overwriting does nothing, which is why those two branches test the bound.
            size_t at = line.empty() ? 0 : pick(line.size() + 1);
            char b = kBytes[pick(kBytes.size())];
            switch (pick(3)) {
                case 0:
                    line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), b);
                    break;
                case 1:
                    if (at < line.size()) line.erase(at, 1);
                    break;
                default:
                    if (at < line.size()) line[at] = b;
                    break;
            }
        }
    }
    return line;
}

TEST(ManifestRead, FastReaderAgreesWithJsonReader) {
    using manifest_detail::LineFields;
    using manifest_detail::LineResult;
    // A fixed seed makes a failure repeatable from run to run of the same build.
    std::mt19937 rng(20240611);
    int answered = 0, entries = 0;
    const int kLines = 200000;
    for (int i = 0; i < kLines; ++i) {
        std::string line = RandomLine(rng);
        LineFields fast, full;
        LineResult f = manifest_detail::ReadLineFast(line, fast);
        // kUnsure is the fast reader's way of declining a line. It is not a disagreement, so such
        // lines are left out of the comparison and of the counts.
        if (f == LineResult::kUnsure) continue;
        ++answered;
        LineResult j = manifest_detail::ReadLineJson(line, full);
        // The result kinds must match first. Fields are compared only for entries, as the other
        // results promise nothing about them.
        ASSERT_EQ(f, j) << "line: " << line;
        if (f == LineResult::kEntry) {
            ++entries;
            ASSERT_EQ(Row(fast.fileName, fast.md5, fast.fileSize),
                      Row(full.fileName, full.md5, full.fileSize))
                << "line: " << line;
        }
    }
    // The generator must exercise both readers' answers, not only the fallback.
    EXPECT_GT(answered, kLines / 5);
    // Without these floors the test could pass while comparing hardly anything. For 200000 lines
    // they ask for more than 40000 answered lines, more than 20000 entries, and more than 4000
    // answers that are not entries.
    EXPECT_GT(entries, kLines / 10);
    EXPECT_GT(answered - entries, kLines / 50);
}

class ManifestFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer. The string
        // itself serves as one, and afterwards holds the name of the folder that was created.
        std::string tmpl = (fs::temp_directory_path() / "vell_manifest_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The error_code form keeps a failed clean-up from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(ManifestFiles, WriteThenReadGivesSameEntries) {
    ManifestDic dic;
    dic.Add(std::make_shared<NMS>("main", "x", 1234));
    dic.Add(std::make_shared<NMS>("ui/登录", "ABCdef", 0));
    dic.Add(std::make_shared<NMS>("a", "", -1));
    dic.Find("a")->ftype = 2;  // not part of the file
    const fs::path path = dir_ / "src_versions_streaming";
    auto r = WriteFileAtomic(path, ManifestText(dic));
    ASSERT_TRUE(r) << r.error;

    // Checks the bytes on disk before reading them back. A writer and a reader that shared the
    // same mistake would pass a round trip alone.
    EXPECT_EQ(ReadWholeFile(path),
              "{\"fileName\":\"main\", \"md5\":\"x\", \"fileSize\":1234}\n"
              "{\"fileName\":\"ui/登录\", \"md5\":\"ABCdef\", \"fileSize\":0}\n"
              "{\"fileName\":\"a\", \"md5\":\"\", \"fileSize\":-1}\n");
    ManifestDic back;
    ASSERT_TRUE(ReadManifestFile(path, back));
    EXPECT_EQ(Rows(back), Rows(dic));
    // ftype was set to 2 before writing and comes back as 0, since a line has no place for it.
    EXPECT_EQ(back.Find("a")->ftype, 0);

    EXPECT_EQ(ManifestText(ManifestDic{}), "");
}

TEST_F(ManifestFiles, RevisionFileRoundTripMissingAndOversizedFiles) {
    const fs::path path = dir_ / "res_revision";
    ASSERT_TRUE(WriteFileAtomic(path, RevisionText(105)));
    EXPECT_EQ(ReadWholeFile(path), "105");
    EXPECT_EQ(ReadRevisionFile(path), 105);
    ASSERT_TRUE(WriteFileAtomic(path, RevisionText(-5)));
    EXPECT_EQ(ReadRevisionFile(path), -5);
    // A revision file longer than any revision is not read, however it would parse.
    ASSERT_TRUE(WriteFileAtomic(path, "42" + std::string(kMaxRevisionBytes - 2, ' ')));
    EXPECT_EQ(ReadRevisionFile(path), 42);
    ASSERT_TRUE(WriteFileAtomic(path, "42" + std::string(kMaxRevisionBytes - 1, ' ')));
    EXPECT_EQ(ReadRevisionFile(path), std::nullopt);

    EXPECT_EQ(ReadRevisionFile(dir_ / "missing"), std::nullopt);
    // A manifest file that is missing must leave the dictionary as it was, so a failed read does
    // not lose entries gathered earlier.
    ManifestDic dic;
    dic.Add(std::make_shared<NMS>("kept", "k", 1));
    EXPECT_FALSE(ReadManifestFile(dir_ / "missing", dic));
    EXPECT_EQ(Rows(dic), (std::vector<Row>{{"kept", "k", 1}}));
}

// Refuses names that could lead out of the folder they are joined to: a parent step, an absolute
// path, and a drive prefix, which Windows does not treat as relative to that folder.
TEST(IsSafeManifestName, RejectsEmptyAndEscapingNames) {
    EXPECT_TRUE(IsSafeManifestName("main/ui"));
    EXPECT_FALSE(IsSafeManifestName(""));
    EXPECT_FALSE(IsSafeManifestName("../../etc/x"));
    EXPECT_FALSE(IsSafeManifestName("/abs"));
    EXPECT_FALSE(IsSafeManifestName("C:evil"));
}

// vell pack refuses what this refuses: every name it lets through must read back from its line.
TEST(IsWritableManifestName, AcceptsOnlyNamesWhoseLineReadsBack) {
    struct Case {
        std::string name;
        bool writable;
    };
    const Case cases[] = {
        {"main/ui.lua", true},   {"ui/登录.png", true}, {"a b'c", true},  {"a\"b", false},
        {"a\nb", false},         {"tab\tx", false},    {"del\x7f", false}, {"../x", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWritableManifestName(c.name), c.writable) << "name: " << c.name;
        // Names that are refused have no line to check. Each accepted name goes through
        // ManifestLine and ParseManifest and must come back unchanged; a quote, for example, would
        // end the name early if it were written without an escape.
        if (!c.writable) continue;
        ManifestDic back = ParseManifest(ManifestLine(NMS(c.name, "d", 1)) + "\n");
        EXPECT_TRUE(back.Contains(c.name)) << "name: " << c.name;
    }
}

}  // namespace
}  // namespace vell
