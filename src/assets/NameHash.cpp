#include "assets/NameHash.h"

namespace vell {

namespace {

// The code point at `i` (advanced past it); U+FFFD for a malformed sequence, one byte taken.
char32_t NextCodePoint(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed too.
    const char32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<size_t>(len);
    return cp;
}

}  // namespace

int32_t NameHash(std::string_view utf8) {
    uint32_t h1 = 5381, h2 = 5381;
    size_t unit = 0;  // position among the UTF-16 code units
    auto feed = [&](uint32_t u) {
        if (unit % 2 == 0)
            h1 = (h1 * 33) ^ u;
        else
            h2 = (h2 * 33) ^ u;
        ++unit;
    };
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = NextCodePoint(utf8, i);
        if (cp == 0) break;
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            feed(0xD800 + (v >> 10));
            feed(0xDC00 + (v & 0x3FF));
        } else {
            feed(cp);
        }
    }
    return static_cast<int32_t>(h1 + h2 * 1566083941u);
}

}  // namespace vell
