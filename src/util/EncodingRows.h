#pragma once

// The text encoding operations that scripts reach twice: as methods of Engine.Encoding and as
// the Encoding... functions of Vell.Tools, which take the encoding first. Both bind files add
// these rows through their own `add(name, params, fn)`; each fn takes the encoding first.
// Texts are Lua strings (UTF-8), chars are arrays of UTF-16 units, bytes are Lua strings.
// The forms that write into an array give back the count and the filled array.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/Encoding.h"
#include "engine/Text.h"

namespace vell::bind {

template <class Add>
void EncodingMethodRows(Add&& add) {
    using engine::Encoding;
    using Bytes = std::vector<uint8_t>;
    using Chars = std::u16string;
    using BytesIn = std::span<const uint8_t>;
    using engine::Utf8ToUtf16;

    add("Clone", {}, [](const Encoding& e) { return e.Clone(); });
    add("Equals", {"value"}, [](const Encoding& e, const Encoding* value) { return value && e.Equals(*value); });
    add("GetHashCode", {}, [](const Encoding& e) { return e.GetHashCode(); });

    add("GetByteCount", {"s"}, [](const Encoding& e, std::string_view s) { return e.GetByteCount(Utf8ToUtf16(s)); });
    add("GetByteCount", {"chars"}, [](const Encoding& e, const Chars& chars) { return e.GetByteCount(chars); });
    add("GetByteCount", {"chars", "index", "count"}, [](const Encoding& e, const Chars& chars, int32_t index,
                                                        int32_t count) { return e.GetByteCount(chars, index, count); });
    add("GetByteCount", {"s", "index", "count"}, [](const Encoding& e, std::string_view s, int32_t index,
                                                    int32_t count) { return e.GetByteCount(Utf8ToUtf16(s), index, count); });

    add("GetBytes", {"s"}, [](const Encoding& e, std::string_view s) { return e.GetBytes(Utf8ToUtf16(s)); });
    add("GetBytes", {"chars"}, [](const Encoding& e, const Chars& chars) { return e.GetBytes(chars); });
    add("GetBytes", {"chars", "index", "count"},
        [](const Encoding& e, const Chars& chars, int32_t index, int32_t count) {
            return e.GetBytes(chars, index, count);
        });
    add("GetBytes", {"s", "index", "count"}, [](const Encoding& e, std::string_view s, int32_t index, int32_t count) {
        return e.GetBytes(Utf8ToUtf16(s), index, count);
    });
    add("GetBytes", {"s", "charIndex", "charCount", "bytes", "byteIndex"},
        [](const Encoding& e, std::string_view s, int32_t charIndex, int32_t charCount, Bytes bytes,
           int32_t byteIndex) {
            const int32_t n = e.GetBytes(Utf8ToUtf16(s), charIndex, charCount, bytes, byteIndex);
            return std::tuple<int32_t, Bytes>(n, std::move(bytes));
        });
    add("GetBytes", {"chars", "charIndex", "charCount", "bytes", "byteIndex"},
        [](const Encoding& e, const Chars& chars, int32_t charIndex, int32_t charCount, Bytes bytes,
           int32_t byteIndex) {
            const int32_t n = e.GetBytes(chars, charIndex, charCount, bytes, byteIndex);
            return std::tuple<int32_t, Bytes>(n, std::move(bytes));
        });

    add("GetCharCount", {"bytes"}, [](const Encoding& e, BytesIn bytes) { return e.GetCharCount(bytes); });
    add("GetCharCount", {"bytes", "index", "count"},
        [](const Encoding& e, BytesIn bytes, int32_t index, int32_t count) {
            return e.GetCharCount(bytes, index, count);
        });

    add("GetChars", {"bytes"}, [](const Encoding& e, BytesIn bytes) { return e.GetChars(bytes); });
    add("GetChars", {"bytes", "index", "count"},
        [](const Encoding& e, BytesIn bytes, int32_t index, int32_t count) { return e.GetChars(bytes, index, count); });
    add("GetChars", {"bytes", "byteIndex", "byteCount", "chars", "charIndex"},
        [](const Encoding& e, BytesIn bytes, int32_t byteIndex, int32_t byteCount, Chars chars, int32_t charIndex) {
            const int32_t n = e.GetChars(bytes, byteIndex, byteCount, chars, charIndex);
            return std::tuple<int32_t, Chars>(n, std::move(chars));
        });

    add("GetDecoder", {}, [](const Encoding& e) { return e.GetDecoder(); });
    add("GetEncoder", {}, [](const Encoding& e) { return e.GetEncoder(); });
    add("GetMaxByteCount", {"charCount"}, [](const Encoding& e, int32_t n) { return e.GetMaxByteCount(n); });
    add("GetMaxCharCount", {"byteCount"}, [](const Encoding& e, int32_t n) { return e.GetMaxCharCount(n); });
    add("GetPreamble", {}, [](const Encoding& e) { return e.GetPreamble(); });
    add("GetString", {"bytes"}, [](const Encoding& e, BytesIn bytes) { return e.GetString(bytes); });
    add("GetString", {"bytes", "index", "count"},
        [](const Encoding& e, BytesIn bytes, int32_t index, int32_t count) { return e.GetString(bytes, index, count); });
}

}  // namespace vell::bind
