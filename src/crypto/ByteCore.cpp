#include "crypto/ByteCore.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace Ferrox {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

void PutCodePoint(std::string& out, char32_t cp) {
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

// Encodes until at least `limit` bytes are out. Each code point depends only on its own unit and
// the next, so a prefix encoded this way equals the prefix of the whole encoding. Unpaired
// surrogates become U+FFFD, as the platform's UTF-8 encoder does.
std::string EncodeUtf8(std::u16string_view text, size_t limit) {
    std::string out;
    for (size_t i = 0; i < text.size() && out.size() < limit; ++i) {
        char16_t u = text[i];
        if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            PutCodePoint(out, cp);
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            PutCodePoint(out, kReplacement);
        } else {
            PutCodePoint(out, u);
        }
    }
    return out;
}

}  // namespace

std::u16string ByteCore::Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<uint8_t>(text[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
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
        if (len == 0) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        char32_t cp = b0 & (0xFF >> (len + 1));
        size_t n = 1;
        for (; n < len && i + n < text.size(); ++n) {
            const auto b = static_cast<uint8_t>(text[i + n]);
            if (b < (n == 1 ? lo : 0x80) || b > (n == 1 ? hi : 0xBF)) break;
            cp = (cp << 6) | (b & 0x3F);
        }
        i += n;
        if (n < len) {
            // One replacement for the longest valid beginning of a sequence.
            out.push_back(kReplacement);
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string ByteCore::Utf16ToUtf8(std::u16string_view text) {
    return EncodeUtf8(text, std::string::npos);
}

std::array<uint8_t, ByteCore::LimitLen> ByteCore::TranWord(std::string_view skey) {
    return TranWord(std::u16string_view(Utf8ToUtf16(skey)));
}

std::array<uint8_t, ByteCore::LimitLen> ByteCore::TranWord(std::u16string_view skey) {
    // Repeat in UTF-16 units before encoding: a reversed word can end in a high surrogate and
    // begin with a low one, and the copies then meet as a valid pair.
    std::u16string s(skey);
    for (int appends = 0; s.size() < LimitLen && appends < 33; ++appends) s.append(skey);
    const std::string bytes = EncodeUtf8(s, LimitLen);
    if (bytes.size() < LimitLen) throw std::out_of_range("byte cipher word is empty: index out of range");
    std::array<uint8_t, LimitLen> out;
    std::memcpy(out.data(), bytes.data(), LimitLen);
    return out;
}

std::span<uint8_t> ByteCore::UseKeyTran(const Interpreter::InterKey& key, std::span<uint8_t> inbytes) {
    static_assert(LimitLen == 4 * sizeof(uint64_t));
    uint64_t k[4];
    std::memcpy(k, key.GetByte().data(), sizeof k);

    uint8_t* p = inbytes.data();
    const size_t n = inbytes.size();
    size_t i = 0;
    // XOR one machine word at a time. memcpy keeps the loads legal at any alignment and compiles
    // to plain moves, which the compiler vectorises; two key blocks per turn keep enough loads
    // in flight to beat a plain copy.
    auto xorWord = [p, &k](size_t at, size_t t) {
        uint64_t w;
        std::memcpy(&w, p + at, sizeof w);
        w ^= k[t];
        std::memcpy(p + at, &w, sizeof w);
    };
    for (; n - i >= 2 * LimitLen; i += 2 * LimitLen) {
        for (size_t t = 0; t < 8; ++t) xorWord(i + t * sizeof(uint64_t), t % 4);
    }
    for (; n - i >= LimitLen; i += LimitLen) {
        for (size_t t = 0; t < 4; ++t) xorWord(i + t * sizeof(uint64_t), t);
    }
    // The tail starts on a block boundary, so its key offset starts at 0 again.
    for (size_t t = 0; n - i >= sizeof(uint64_t); i += sizeof(uint64_t), ++t) xorWord(i, t);
    const auto& d = key.GetByte();
    for (; i < n; ++i) p[i] ^= d[i % LimitLen];
    return inbytes;
}

}  // namespace Ferrox
