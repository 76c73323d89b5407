#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/Interpreter.h"

namespace Ferrox {

// Core of the byte cipher; kept apart from the front end so keys and the transform can be
// checked on their own.
class ByteCore {
public:
    // Key length in bytes, and the length in UTF-16 units a word is repeated up to.
    static constexpr uint32_t LimitLen = 32;

    // The first 32 UTF-8 bytes of the word repeated to at least 32 UTF-16 units.
    // Throws std::out_of_range for an empty word, which has no bytes to take.
    static std::array<uint8_t, LimitLen> TranWord(std::string_view skey);
    static std::array<uint8_t, LimitLen> TranWord(std::u16string_view skey);

    // XOR of every byte with the displacement byte of its position mod 32, in place.
    static std::span<uint8_t> UseKeyTran(const Interpreter::InterKey& key, std::span<uint8_t> inbytes);

    // Text conversions the keys are built on; ill-formed input becomes U+FFFD.
    static std::u16string Utf8ToUtf16(std::string_view text);
    static std::string Utf16ToUtf8(std::u16string_view text);
};

}  // namespace Ferrox
