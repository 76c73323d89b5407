#include "engine/Text.h"

#include <cstdint>
#include <cstring>

namespace engine {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

Utf8Char DecodeStrict(std::string_view text, size_t i) {
    const auto b0 = static_cast<uint8_t>(text[i]);
    if (b0 < 0x80) return {b0, 1};
    // Lead byte: sequence length and the allowed range of the second byte, which rules out
    // overlong forms, surrogates and values past U+10FFFF.
    size_t len = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    }
    if (len == 0) return {kReplacement, 1};
    char32_t cp = b0 & (0xFF >> (len + 1));
    size_t n = 1;
    for (; n < len && i + n < text.size(); ++n) {
        const auto b = static_cast<uint8_t>(text[i + n]);
        if (b < (n == 1 ? lo : 0x80) || b > (n == 1 ? hi : 0xBF)) break;
        cp = (cp << 6) | (b & 0x3F);
    }
    return n < len ? Utf8Char{kReplacement, n} : Utf8Char{cp, len};
}

Utf8Char DecodeByLead(std::string_view text, size_t i) {
    const auto c = static_cast<uint8_t>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + len > text.size()) len = 1;
    if (len == 1) return {c < 0x80 ? c : kReplacement, 1};
    char32_t cp = c & (0xFF >> (len + 1));
    for (size_t n = 1; n < len; ++n) cp = (cp << 6) | (static_cast<uint8_t>(text[i + n]) & 0x3F);
    return {cp, len};
}

bool IsWhiteSpace(char32_t c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

Utf8Char DecodeUtf8(std::string_view text, size_t pos, Utf8Malformed policy) {
    return policy == Utf8Malformed::Replace ? DecodeStrict(text, pos) : DecodeByLead(text, pos);
}

std::u16string Utf8ToUtf16(std::string_view text, Utf8Malformed policy) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        Utf8Char ch = DecodeUtf8(text, i, policy);
        i += ch.size;
        if (ch.codePoint >= 0x10000) {
            char32_t v = ch.codePoint - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(ch.codePoint));
        }
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    // The same rules as DecodeStrict, without building code points: this runs over every
    // text a digest or cipher takes.
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto* end = p + text.size();
    auto cont = [](uint8_t b) { return (b & 0xC0) == 0x80; };
    while (p < end) {
        if (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, sizeof w);
            if ((w & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const uint8_t b = *p;
        if (b < 0x80) {
            ++p;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (end - p < 2 || !cont(p[1])) return false;
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            const uint8_t lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
            if (end - p < 3 || p[1] < lo || p[1] > hi || !cont(p[2])) return false;
            p += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            const uint8_t lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
            if (end - p < 4 || p[1] < lo || p[1] > hi || !cont(p[2]) || !cont(p[3])) return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::string SanitizeUtf8(std::string_view text) {
    if (IsValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        const Utf8Char ch = DecodeStrict(text, i);
        AppendUtf8(out, ch.codePoint);
        i += ch.size;
    }
    return out;
}

size_t Utf16Length(std::string_view utf8, Utf8Malformed policy) {
    size_t n = 0;
    for (size_t i = 0; i < utf8.size();) {
        Utf8Char ch = DecodeUtf8(utf8, i, policy);
        i += ch.size;
        n += ch.size == 4 ? 2 : 1;  // four bytes: above U+FFFF, a surrogate pair
    }
    return n;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

bool IsBlank(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        Utf8Char ch = DecodeUtf8(text, i, Utf8Malformed::Replace);
        if (!IsWhiteSpace(ch.codePoint)) return false;
        i += ch.size;
    }
    return true;
}

std::string_view TrimBlank(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        Utf8Char ch = DecodeUtf8(text, begin, Utf8Malformed::Replace);
        if (!IsWhiteSpace(ch.codePoint)) break;
        begin += ch.size;
    }
    // From the end: a white-space character's last byte never looks like a lead byte, so walk
    // back to the start of each character.
    size_t end = text.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        Utf8Char ch = DecodeUtf8(text, start, Utf8Malformed::Replace);
        if (start + ch.size != end || !IsWhiteSpace(ch.codePoint)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace engine
