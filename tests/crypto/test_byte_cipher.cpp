#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/ByteCore.h"
#include "crypto/Interpreter.h"

namespace {

using Ferrox::ByteCore;
using Ferrox::Interpreter;
using Bytes = std::vector<uint8_t>;
using Block = std::array<uint8_t, 32>;

Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

Block FirstBlock(const Bytes& b) {
    Block out{};
    std::copy_n(b.begin(), 32, out.begin());
    return out;
}

// Straight from the definition, for words of single-byte characters only.
Block AsciiTranWord(const std::string& word) {
    std::string s = word;
    while (s.size() < 32) s += word;
    return FirstBlock(ToBytes(s));
}

Block Shl1(const Block& b) {
    Block out{};
    for (size_t i = 0; i < 32; ++i) out[i] = static_cast<uint8_t>(b[i] << 1);
    return out;
}

Block Xor(const Block& a, const Block& b) {
    Block out{};
    for (size_t i = 0; i < 32; ++i) out[i] = a[i] ^ b[i];
    return out;
}

// Byte by byte, position counted from the start of the buffer.
void ReferenceTransform(const Block& key, uint8_t* p, size_t n) {
    for (size_t j = 0; j < n; ++j) p[j] ^= key[j % 32];
}

Bytes Repeat(std::string_view unit, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += unit;
    return ToBytes(s);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Word to 32 bytes

struct TranCase {
    const char* name;
    std::string word;
    Bytes expected;  // at least 32 bytes; only the first 32 count
};

void PrintTo(const TranCase& c, std::ostream* os) {
    *os << c.name;
}

class TranWordTest : public ::testing::TestWithParam<TranCase> {};

TEST_P(TranWordTest, GivesFirst32BytesOfRepeatedWord) {
    const auto& c = GetParam();
    EXPECT_EQ(ByteCore::TranWord(c.word), FirstBlock(c.expected));
}

// Greek alpha to pi: sixteen two-byte characters.
const std::string kGreek16 =
    "\u03b1\u03b2\u03b3\u03b4\u03b5\u03b6\u03b7\u03b8\u03b9\u03ba\u03bb\u03bc\u03bd\u03be\u03bf\u03c0";
const std::string kGrin = "\U0001F600";  // one astral character: two UTF-16 units, F0 9F 98 80
const Bytes kFffd = {0xEF, 0xBF, 0xBD};

INSTANTIATE_TEST_SUITE_P(
    Words, TranWordTest,
    ::testing::Values(
        // eleven copies make 33 characters; the cut keeps 32 bytes
        TranCase{"ThreeAscii", "abc", Repeat("abc", 11)},
        TranCase{"ExactlyLimit", std::string(32, 'q'), Bytes(32, 'q')},
        TranCase{"LongerThanLimit", "0123456789abcdefghijklmnopqrstuvwxyzABCD",
                 ToBytes("0123456789abcdefghijklmnopqrstuv")},
        // 16 units is half the limit: one append, and the first 32 bytes are the word itself
        TranCase{"SixteenTwoByteChars", kGreek16, ToBytes(kGreek16)},
        // "a" + astral is 3 units and 5 bytes a copy; 11 copies, cut inside the seventh
        TranCase{"AstralCharacter", "a" + kGrin, Repeat("a" + kGrin, 7)},
        TranCase{"LoneByteIsReplacement", "\xff",
                 Concat({kFffd, kFffd, kFffd, kFffd, kFffd, kFffd, kFffd, kFffd, kFffd, kFffd, kFffd})},
        // a truncated three-byte sequence is one replacement character, not two
        TranCase{"TruncatedSequence", "\xe2\x82z", Repeat("\xef\xbf\xbdz", 8)},
        // an overlong form is two bad bytes
        TranCase{"OverlongForm", "\xc0\xafz", Repeat("\xef\xbf\xbd\xef\xbf\xbdz", 5)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TranWord, EmptyWordIsOutOfRange) {
    EXPECT_THROW(ByteCore::TranWord(std::string_view{}), std::out_of_range);
    EXPECT_THROW(ByteCore::TranWord(std::u16string_view{}), std::out_of_range);
}

TEST(TranWord, RepeatsInUtf16UnitsBeforeEncoding) {
    // A reversed surrogate pair: low then high. The trailing high surrogate of one copy pairs
    // with the leading low one of the next, so only the very first unit is unpaired.
    const std::u16string reversed = {0xDE01, 0xD83D, 0xDE00, 0xD83D};
    const Bytes expected = Concat({kFffd, Repeat("\U0001F600\U0001F601", 4)});
    EXPECT_EQ(ByteCore::TranWord(std::u16string_view(reversed)), FirstBlock(expected));
}

TEST(TextConversion, RoundTripsAndReplacesUnpairedSurrogates) {
    const std::string text = "a\u00e9\u20ac" + kGrin;
    EXPECT_EQ(ByteCore::Utf8ToUtf16(text), (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(ByteCore::Utf16ToUtf8(ByteCore::Utf8ToUtf16(text)), text);
    // encoded surrogates are not valid UTF-8
    EXPECT_EQ(ByteCore::Utf8ToUtf16("\xed\xa0\x80"), (std::u16string{0xFFFD, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(ByteCore::Utf16ToUtf8(std::u16string{0xDE00, 0xD83D, u'a'}),
              "\xef\xbf\xbd\xef\xbf\xbd"
              "a");
}

// ---------------------------------------------------------------------------------------------
// Keys

TEST(InterKey, OneWordKeyMixesWordWithShiftedReverse) {
    for (const std::string word : {"k", "abc", "Vell-Key-01", "0123456789abcdefghijklmnopqrstuvwxyz!"}) {
        const std::string reversed(word.rbegin(), word.rend());
        const Block expected = Xor(AsciiTranWord(word), Shl1(AsciiTranWord(reversed)));
        EXPECT_EQ(Interpreter::InterKey(word).GetByte(), expected) << word;
    }
}

TEST(InterKey, PalindromeKeyIsWordXorShiftedWord) {
    const Block a = AsciiTranWord("racecar");
    EXPECT_EQ(Interpreter::InterKey("racecar").GetByte(), Xor(a, Shl1(a)));
}

TEST(InterKey, OneWordKeyReversesUtf16Units) {
    // Reversing units, not characters: the astral character's pair comes out swapped and each
    // half is unpaired; 'a' follows an unpaired high surrogate.
    const std::string word = "a" + kGrin;
    const Block a = FirstBlock(Repeat(word, 7));
    const Block b =
        FirstBlock(Repeat("\xef\xbf\xbd\xef\xbf\xbd"
                          "a",
                          5));
    EXPECT_EQ(Interpreter::InterKey(word).GetByte(), Xor(a, Shl1(b)));

    // Reversed, two astral characters start with a low and end with a high surrogate; the copies
    // meet as valid pairs, so the reverse is repeated before it is encoded.
    const std::string pair = "\U0001F600\U0001F601";
    const Block pairA = FirstBlock(Repeat(pair, 4));
    const Block pairB = FirstBlock(Concat({kFffd, Repeat(pair, 4)}));
    EXPECT_EQ(Interpreter::InterKey(pair).GetByte(), Xor(pairA, Shl1(pairB)));

    // Two-byte characters keep their own encoding when reversed.
    std::u16string units = ByteCore::Utf8ToUtf16(kGreek16);
    std::reverse(units.begin(), units.end());
    const Block greek = FirstBlock(ToBytes(kGreek16));
    const Block greekReversed = FirstBlock(ToBytes(ByteCore::Utf16ToUtf8(units)));
    EXPECT_EQ(Interpreter::InterKey(kGreek16).GetByte(), Xor(greek, Shl1(greekReversed)));
}

TEST(InterKey, TwoWordKeyShiftsLockOnlyWhenComplex) {
    const Block a = AsciiTranWord("player");
    const Block b = AsciiTranWord("lock-word");
    EXPECT_EQ(Interpreter::InterKey("player", "lock-word", false).GetByte(), Xor(a, b));
    EXPECT_EQ(Interpreter::InterKey("player", "lock-word", true).GetByte(), Xor(a, Shl1(b)));
}

TEST(InterKey, EmptyWordsAreOutOfRange) {
    EXPECT_THROW(Interpreter::InterKey(""), std::out_of_range);
    EXPECT_THROW(Interpreter::InterKey("", "lock", false), std::out_of_range);
    EXPECT_THROW(Interpreter::InterKey("key", "", true), std::out_of_range);
}

TEST(InterKey, GetByteIsTheKeysOwnArray) {
    const Interpreter::InterKey key("abc");
    EXPECT_EQ(&key.GetByte(), &key.GetByte());
}

TEST(GenerateKey, EmptyKeyWordGivesNoKey) {
    EXPECT_FALSE(Interpreter::GenerateKey("").has_value());
    EXPECT_FALSE(Interpreter::GenerateKey("", "lock").has_value());
    EXPECT_FALSE(Interpreter::GenerateKey("", "lock", true).has_value());
}

TEST(GenerateKey, FormsMatchTheKeyConstructors) {
    EXPECT_EQ(Interpreter::GenerateKey("abc")->GetByte(), Interpreter::InterKey("abc").GetByte());
    EXPECT_EQ(Interpreter::GenerateKey("abc", "xyz")->GetByte(),
              Interpreter::InterKey("abc", "xyz", false).GetByte());
    EXPECT_EQ(Interpreter::GenerateKey("abc", "xyz", true)->GetByte(),
              Interpreter::InterKey("abc", "xyz", true).GetByte());
}

TEST(GenerateKey, EmptyLockStandsForKeyWord) {
    // Same word on both sides: plain XOR cancels, so the transform changes nothing.
    const auto plain = Interpreter::GenerateKey("some key", "");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->GetByte(), Block{});
    Bytes data = ToBytes("unchanged by a zero key, every byte of it");
    const Bytes original = data;
    Interpreter::Encrypt(data, plain);
    EXPECT_EQ(data, original);

    const Block a = AsciiTranWord("some key");
    EXPECT_EQ(Interpreter::GenerateKey("some key", "", true)->GetByte(), Xor(a, Shl1(a)));
}

// ---------------------------------------------------------------------------------------------
// Transform

Bytes Zeros(size_t n) {
    return Bytes(n, 0);
}

TEST(Transform, PositionsRestartAtKeyByteZeroEveryBlock) {
    const Interpreter::InterKey key("position key");
    const Block& d = key.GetByte();
    // On zeros the output is the key stream itself: 40 bytes wrap to key bytes 0..7, the
    // 33rd byte uses key byte 0.
    for (size_t n : {0, 1, 7, 8, 31, 32, 33, 40, 63, 64, 65, 100}) {
        Bytes data = Zeros(n);
        Interpreter::Encrypt(data, key);
        for (size_t j = 0; j < n; ++j) ASSERT_EQ(data[j], d[j % 32]) << "size " << n << " byte " << j;
    }
}

TEST(Transform, ChangesTheGivenBufferAndReturnsIt) {
    const auto key = Interpreter::GenerateKey("abc");
    Bytes data = ToBytes("some script text");
    const Bytes original = data;
    Bytes& same = Interpreter::Encrypt(data, key);
    EXPECT_EQ(&same, &data);
    EXPECT_NE(data, original);

    std::span<uint8_t> view(data);
    const auto back = Interpreter::Decrypt(view, key);
    EXPECT_EQ(back.data(), data.data());
    EXPECT_EQ(back.size(), data.size());
    EXPECT_EQ(data, original);
}

TEST(Transform, MatchesByteByByteReferenceAtAnySizeAndAlignment) {
    std::mt19937 rng(20240611);
    const Interpreter::InterKey key("reference", "check", true);
    Bytes buffer(1000 + 64 + 16);
    for (int round = 0; round < 400; ++round) {
        const size_t size = std::uniform_int_distribution<size_t>(0, 1000)(rng);
        const size_t offset = std::uniform_int_distribution<size_t>(0, 63)(rng);
        for (auto& b : buffer) b = static_cast<uint8_t>(rng());
        Bytes expected = buffer;
        ReferenceTransform(key.GetByte(), expected.data() + offset, size);

        Interpreter::Encrypt(std::span<uint8_t>(buffer.data() + offset, size), key);
        // also proves the bytes around the span are left alone
        ASSERT_EQ(buffer, expected) << "size " << size << " offset " << offset;
    }
}

TEST(Transform, RoundTripsWithWordForms) {
    Bytes data(777);
    std::iota(data.begin(), data.end(), 0);
    const Bytes original = data;

    Interpreter::Encrypt(data, "one word");
    EXPECT_NE(data, original);
    Interpreter::Decrypt(data, "one word");
    EXPECT_EQ(data, original);

    Interpreter::Encrypt(data, "key word", "lock word", true);
    Interpreter::Decrypt(data, Interpreter::GenerateKey("key word", "lock word", true));
    EXPECT_EQ(data, original);
}

TEST(Transform, ComplexMismatchDoesNotRestore) {
    Bytes data = ToBytes("the quick brown fox jumps over the lazy dog, twice over");
    const Bytes original = data;
    Interpreter::Encrypt(data, "key word", "lock word", true);
    Interpreter::Decrypt(data, "key word", "lock word", false);
    EXPECT_NE(data, original);
    // The two keys differ by lock XOR (lock << 1); undoing that leaves the original.
    const Block lock = AsciiTranWord("lock word");
    ReferenceTransform(Xor(lock, Shl1(lock)), data.data(), data.size());
    EXPECT_EQ(data, original);
}

TEST(Transform, EncryptAndDecryptAreTheSameOperation) {
    Bytes a = ToBytes("same either way, any length at all");
    Bytes b = a;
    Interpreter::Encrypt(a, "k", "l", false);
    Interpreter::Decrypt(b, "k", "l", false);
    EXPECT_EQ(a, b);
}

TEST(Transform, EmptyBufferComesBackUnchanged) {
    Bytes empty;
    EXPECT_TRUE(Interpreter::Encrypt(empty, "abc").empty());
    EXPECT_TRUE(Interpreter::Decrypt(std::span<uint8_t>{}, "abc").empty());
}

TEST(Transform, MissingKeyIsAnErrorAndTouchesNothing) {
    Bytes data = ToBytes("untouched");
    const Bytes original = data;
    const auto none = Interpreter::GenerateKey("");
    EXPECT_THROW(Interpreter::Encrypt(data, none), std::invalid_argument);
    EXPECT_THROW(Interpreter::Decrypt(data, none), std::invalid_argument);
    EXPECT_THROW(Interpreter::Encrypt(data, static_cast<const Interpreter::InterKey*>(nullptr)),
                 std::invalid_argument);
    EXPECT_EQ(data, original);
}

TEST(Transform, EmptyWordsGivenDirectlyFailBeforeAnyByteIsTouched) {
    Bytes data = ToBytes("untouched");
    const Bytes original = data;
    EXPECT_THROW(Interpreter::Encrypt(data, ""), std::out_of_range);
    EXPECT_THROW(Interpreter::Decrypt(data, ""), std::out_of_range);
    EXPECT_THROW(Interpreter::Encrypt(data, "", "lock", false), std::out_of_range);
    // the four-argument forms take the lock word as it is
    EXPECT_THROW(Interpreter::Encrypt(data, "key", "", false), std::out_of_range);
    EXPECT_THROW(Interpreter::Decrypt(data, "key", "", true), std::out_of_range);
    EXPECT_EQ(data, original);
}

}  // namespace
