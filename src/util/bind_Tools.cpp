// Script rows of Vell.Tools (with the text encodings' members), and how scripts give a date
// and time.
#include <optional>
#include <string>
#include <vector>

#include "engine/Encoding.h"
#include "util/Bindings.h"
#include "util/DateTimeValue.h"
#include "script/Binding.h"
#include "engine/Text.h"
#include "util/Tools.h"

namespace vell::bind {

namespace {

// The text encoding operations, each taking the encoding first. Texts are Lua strings (UTF-8),
// chars are arrays of UTF-16 units, bytes are Lua strings; the forms that write into an array
// give back the count and the filled array.
template <class Add>
void EncodingRows(Add&& add) {
    using engine::Encoding;
    using Bytes = std::vector<uint8_t>;
    using Chars = std::u16string;
    using BytesIn = std::span<const uint8_t>;
    using engine::Utf8ToUtf16;

    add("Clone", {}, [](const Encoding& e) { return e.Clone(); });
    // Any value: an encoding compares, anything else is simply not equal.
    add("Equals", {"value"}, [](const Encoding& e, bind::ObjectOrOther<Encoding> value) {
        return value.object && e.Equals(*value.object);
    });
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

}  // namespace

void BindTools(Registry& reg) {
    using engine::Encoding;
    using Bytes = std::span<const uint8_t>;

    auto cls = reg.Class<Tools>("Vell.Tools");
    cls.StaticMethod("GetUnixTime", {"dt"}, [](DateTime dt) { return Tools::GetUnixTime(dt); });
    cls.StaticMethod("GetNowTime", [] { return Tools::GetNowTime(); });
    cls.StaticMethod("Hex2Ten", {"hex"}, [](std::string_view hex) { return Tools::Hex2Ten(hex); });
    cls.StaticMethod("Ten2Hex", {"ten"}, [](std::string_view ten) { return Tools::Ten2Hex(ten); });
    cls.StaticMethod("UTF8GetBytes", {"content"}, [](std::string_view content) { return Tools::UTF8GetBytes(content); });
    cls.StaticMethod("UTF8GetString", {"bytes"}, [](Bytes bytes) { return Tools::UTF8GetString(bytes); });
    cls.StaticMethod("GetMD5HashFromString", {"str"},
                     [](std::string_view str) { return Tools::GetMD5HashFromString(str); });
    cls.StaticMethod("GetMd5ByBytes", {"bytes"}, [](Bytes bytes) { return Tools::GetMd5ByBytes(bytes); });
    // nil stays nil at offset 0 and becomes the empty text otherwise, as for any other text.
    cls.StaticMethod("TranChatStringA1", {"contents", "offset"},
                     [](std::optional<std::string_view> contents, uint8_t offset) -> std::optional<std::string> {
                         if (!contents) return offset == 0 ? std::nullopt : std::optional<std::string>("");
                         return Tools::TranChatStringA1(*contents, offset);
                     });

    // The text encoding forwards: the encoding's members, the encoding first.
    cls.StaticMethod("EncodingBodyName", {"enc"}, [](const Encoding& e) { return e.BodyName(); });
    cls.StaticMethod("EncodingCodePage", {"enc"}, [](const Encoding& e) { return e.CodePage(); });
    cls.StaticMethod("EncodingEncodingName", {"enc"}, [](const Encoding& e) { return e.EncodingName(); });
    cls.StaticMethod("EncodingHeaderName", {"enc"}, [](const Encoding& e) { return e.HeaderName(); });
    cls.StaticMethod("EncodingWebName", {"enc"}, [](const Encoding& e) { return e.WebName(); });
    cls.StaticMethod("EncodingWindowsCodePage", {"enc"}, [](const Encoding& e) { return e.WindowsCodePage(); });
    cls.StaticMethod("EncodingIsMailNewsDisplay", {"enc"}, [](const Encoding& e) { return e.IsMailNewsDisplay(); });
    cls.StaticMethod("EncodingIsBrowserDisplay", {"enc"}, [](const Encoding& e) { return e.IsBrowserDisplay(); });
    cls.StaticMethod("EncodingIsBrowserSave", {"enc"}, [](const Encoding& e) { return e.IsBrowserSave(); });
    cls.StaticMethod("EncodingIsMailNewsSave", {"enc"}, [](const Encoding& e) { return e.IsMailNewsSave(); });
    cls.StaticMethod("EncodingIsReadOnly", {"enc"}, [](const Encoding& e) { return e.IsReadOnly(); });
    cls.StaticMethod("EncodingIsSingleByte", {"enc"}, [](const Encoding& e) { return e.IsSingleByte(); });
    EncodingRows([&](std::string name, std::vector<std::string> params, auto fn) {
        params.insert(params.begin(), "enc");
        cls.StaticMethod("Encoding" + name, std::move(params), std::move(fn));
    });
    cls.StaticMethod("EncodingGetString", {"enc", "form"}, [](const Encoding& e, engine::NormalizationForm form) {
        return e.IsAlwaysNormalized(form);
    });
    cls.StaticMethod("IsAlwaysNormalized", {"enc"}, [](const Encoding& e) { return e.IsAlwaysNormalized(); });
}

}  // namespace vell::bind
