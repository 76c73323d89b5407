#pragma once

// Text helpers shared by every layer: UTF-8 decoding and validity, conversions between UTF-8
// and UTF-16, UTF-16 lengths and the blank test.

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// How a malformed UTF-8 sequence is read.
enum class Utf8Malformed {
    // Each maximal invalid subpart (the longest start of a valid sequence, or one stray byte)
    // reads as one U+FFFD: the Unicode recommendation, used for text that becomes characters.
    Replace,
    // The lead byte alone gives the sequence length and continuation bytes are not checked; a
    // sequence cut short by the end counts as one byte. Used where only lengths are counted.
    TrustLeadByte,
};

struct Utf8Char {
    char32_t codePoint;  // U+FFFD for a malformed sequence read with Replace
    size_t size;         // bytes taken, at least 1
};

// The character that starts at `pos` (< text.size()).
Utf8Char DecodeUtf8(std::string_view text, size_t pos, Utf8Malformed policy);

std::u16string Utf8ToUtf16(std::string_view text, Utf8Malformed policy = Utf8Malformed::Replace);

// A surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Well-formed UTF-8 (a U+FFFD written in the text counts as well-formed).
bool IsValidUtf8(std::string_view text);
// The text with every malformed sequence read with Replace (the text itself when it is valid):
// for bytes from scripts that are to become text.
std::string SanitizeUtf8(std::string_view text);

void AppendUtf8(std::string& out, char32_t codePoint);

// Length in UTF-16 code units.
size_t Utf16Length(std::string_view utf8, Utf8Malformed policy);

// `text` without a leading UTF-8 byte-order mark.
std::string_view WithoutByteOrderMark(std::string_view text);

// Empty or Unicode white space only (the platform's white-space test).
bool IsBlank(std::string_view text);
// The text without Unicode white space at either end.
std::string_view TrimBlank(std::string_view text);

}  // namespace engine
