#pragma once

// Text encodings (character sets) backed by ICU's converters, which are loaded on first use.
//
// Texts are UTF-16 code units here ("chars"), as the encodings' callers count them; byte
// arrays are the encoded form. Names are ICU's names and aliases, matched without regard to
// case; "utf-16" and "unicode" mean UTF-16 little-endian and "utf-32" UTF-32 little-endian,
// and no encoding writes a byte-order mark (GetPreamble gives the mark to callers that want one).
// Characters that cannot be encoded become "?" (U+FFFD's bytes for the Unicode forms);
// ill-formed bytes decode to U+FFFD.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct UConverter;

namespace engine {

// An unknown encoding name, a negative count, or ICU missing from the system.
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class NormalizationForm : int { FormC = 1, FormD = 2, FormKC = 5, FormKD = 6 };

using Bytes = std::vector<uint8_t>;

class Encoding {
public:
    class Decoder;
    class Encoder;

    // Shared, read-only instances.
    static std::shared_ptr<Encoding> UTF8();
    static std::shared_ptr<Encoding> ASCII();
    static std::shared_ptr<Encoding> Unicode();  // UTF-16 little-endian
    static std::shared_ptr<Encoding> Latin1();   // ISO-8859-1
    static std::shared_ptr<Encoding> GetEncoding(std::string_view name);
    // The same without throwing: nullptr for an unknown name or without ICU.
    static std::shared_ptr<Encoding> Find(std::string_view name);

    ~Encoding();
    Encoding(const Encoding&) = delete;
    Encoding& operator=(const Encoding&) = delete;

    // ICU's canonical converter name ("UTF-8", "windows-936-2000").
    const std::string& Name() const { return icuName_; }
    const std::string& BodyName() const { return webName_; }
    int CodePage() const { return codePage_; }
    const std::string& EncodingName() const { return displayName_; }
    const std::string& HeaderName() const { return webName_; }
    const std::string& WebName() const { return webName_; }
    int WindowsCodePage() const { return windowsCodePage_; }
    // The four display and save flags hold for encodings that have a MIME name.
    bool IsMailNewsDisplay() const { return mime_; }
    bool IsBrowserDisplay() const { return mime_; }
    bool IsBrowserSave() const { return mime_; }
    bool IsMailNewsSave() const { return mime_; }
    bool IsReadOnly() const { return readOnly_; }
    bool IsSingleByte() const { return maxCharSize_ == 1; }

    // A copy that is not read-only.
    std::shared_ptr<Encoding> Clone() const;
    bool Equals(const Encoding& other) const { return icuName_ == other.icuName_; }
    int32_t GetHashCode() const { return codePage_; }

    int32_t GetByteCount(std::u16string_view chars) const;
    Bytes GetBytes(std::u16string_view chars) const;
    // None when a character has no encoding here (nothing is replaced).
    std::optional<Bytes> TryGetBytes(std::u16string_view chars) const;
    int32_t GetCharCount(std::span<const uint8_t> bytes) const;
    std::u16string GetChars(std::span<const uint8_t> bytes) const;
    // The decoded text as UTF-8.
    std::string GetString(std::span<const uint8_t> bytes) const;

    // The same over a part of an array: `index` and `count` in units or bytes. A part that
    // does not lie inside the array throws EncodingError.
    int32_t GetByteCount(std::u16string_view chars, int32_t index, int32_t count) const;
    Bytes GetBytes(std::u16string_view chars, int32_t index, int32_t count) const;
    int32_t GetCharCount(std::span<const uint8_t> bytes, int32_t index, int32_t count) const;
    std::u16string GetChars(std::span<const uint8_t> bytes, int32_t index, int32_t count) const;
    std::string GetString(std::span<const uint8_t> bytes, int32_t index, int32_t count) const;
    // Encode or decode a part into `into` from `intoIndex` on; returns the count written.
    // Throws EncodingError when the result does not fit.
    int32_t GetBytes(std::u16string_view chars, int32_t charIndex, int32_t charCount, Bytes& into,
                     int32_t intoIndex) const;
    int32_t GetChars(std::span<const uint8_t> bytes, int32_t byteIndex, int32_t byteCount, std::u16string& into,
                     int32_t intoIndex) const;

    int32_t GetMaxByteCount(int32_t charCount) const;
    int32_t GetMaxCharCount(int32_t byteCount) const;
    Bytes GetPreamble() const;
    // Only ASCII is normalized in every form, and Latin-1 in form C; other encodings can
    // produce text that is not.
    bool IsAlwaysNormalized(NormalizationForm form = NormalizationForm::FormC) const;

    std::shared_ptr<Decoder> GetDecoder() const;
    std::shared_ptr<Encoder> GetEncoder() const;

    // Decoding that keeps an incomplete sequence at the end of one call for the next.
    class Decoder {
    public:
        explicit Decoder(const std::string& icuName);
        ~Decoder();
        Decoder(const Decoder&) = delete;
        Decoder& operator=(const Decoder&) = delete;
        // With `flush` an incomplete sequence left at the end becomes U+FFFD.
        std::u16string GetChars(std::span<const uint8_t> bytes, bool flush);
        void Reset();

    private:
        UConverter* conv_ = nullptr;
    };

    // Encoding that keeps a high surrogate at the end of one call for the next.
    class Encoder {
    public:
        explicit Encoder(const std::string& icuName);
        ~Encoder();
        Encoder(const Encoder&) = delete;
        Encoder& operator=(const Encoder&) = delete;
        Bytes GetBytes(std::u16string_view chars, bool flush);
        void Reset();

    private:
        UConverter* conv_ = nullptr;
    };

private:
    struct Private {};

public:
    Encoding(Private, std::string icuName, UConverter* conv, bool readOnly);

private:
    static std::shared_ptr<Encoding> Open(std::string_view name, std::string* error);

    std::string icuName_;
    std::string webName_;
    std::string displayName_;
    int codePage_ = 0;
    int windowsCodePage_ = 0;
    int maxCharSize_ = 1;
    bool mime_ = false;
    bool readOnly_ = true;
    bool unicodeForm_ = false;
    mutable std::mutex mu_;     // the converter below serves one call at a time
    UConverter* conv_ = nullptr;
};

}  // namespace engine
