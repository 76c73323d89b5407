#include "crypto/ByteCore.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/Text.h"

namespace Ferrox {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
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
            engine::AppendUtf8(out, cp);
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            engine::AppendUtf8(out, kReplacement);
        } else {
            engine::AppendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace

std::u16string ByteCore::Utf8ToUtf16(std::string_view text) {
    return engine::Utf8ToUtf16(text, engine::Utf8Malformed::Replace);
}

std::string ByteCore::Utf16ToUtf8(std::u16string_view text) { return engine::Utf16ToUtf8(text); }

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
