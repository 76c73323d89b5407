#include "engine/Encoding.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <map>

#include "engine/IcuLibrary.h"
#include "engine/Log.h"
#include "engine/Text.h"

namespace engine {

namespace {

const IcuLibrary& Icu() {
    const IcuLibrary* icu = IcuLibrary::Get();
    if (icu == nullptr) throw EncodingError("text encodings need ICU: " + IcuLibrary::Error());
    return *icu;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsUnicodeForm(std::string_view icuName) { return StartsWith(icuName, "UTF-") || icuName == "CESU-8"; }

// Opens a converter with the shell's choices: the byte-order-mark forms of UTF-16 and
// UTF-32 become little-endian ones, and "?" stands in for what a code page cannot hold.
UConverter* OpenConverter(std::string_view name, std::string* canonical, std::string* error) {
    const IcuLibrary& icu = Icu();
    // ICU opens its default converter for the empty name; a NUL would cut the name short.
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        if (error) *error = "unknown text encoding \"" + std::string(name) + "\"";
        return nullptr;
    }
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = icu.open(std::string(name).c_str(), &err);
    if (U_FAILURE(err) || c == nullptr) {
        if (error) *error = "unknown text encoding \"" + std::string(name) + "\"";
        return nullptr;
    }
    std::string n = icu.getName(c, &err);
    if (n == "UTF-16" || n == "UTF-32") {
        icu.close(c);
        err = U_ZERO_ERROR;
        c = icu.open(n == "UTF-16" ? "UTF-16LE" : "UTF-32LE", &err);
        if (U_FAILURE(err) || c == nullptr) {
            if (error) *error = "cannot open text encoding \"" + std::string(name) + "\"";
            return nullptr;
        }
        n = icu.getName(c, &err);
    }
    if (!IsUnicodeForm(n)) {
        err = U_ZERO_ERROR;
        icu.setSubstChars(c, "?", 1, &err);
    }
    if (canonical) *canonical = n;
    return c;
}

const char* StandardName(const std::string& icuName, const char* standard) {
    UErrorCode err = U_ZERO_ERROR;
    const char* s = Icu().getStandardName(icuName.c_str(), standard, &err);
    return U_FAILURE(err) ? nullptr : s;
}

int NumberAfter(std::string_view s, std::string_view prefix) {
    if (!StartsWith(s, prefix)) return 0;
    int v = 0;
    auto r = std::from_chars(s.data() + prefix.size(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : 0;
}

const char16_t kNoChars[] = u"";
const uint8_t kNoBytes[] = {0};

Bytes FromUnicode(const IcuLibrary& icu, UConverter* c, std::u16string_view chars, bool flush, int maxCharSize,
                  UErrorCode& err) {
    Bytes out(std::max<size_t>(16, chars.size() * static_cast<size_t>(maxCharSize) + 8));
    char* t = reinterpret_cast<char*>(out.data());
    const UChar* src = chars.empty() ? kNoChars : chars.data();
    const UChar* end = src + chars.size();
    for (;;) {
        err = U_ZERO_ERROR;
        icu.fromUnicode(c, &t, reinterpret_cast<char*>(out.data()) + out.size(), &src, end, nullptr, flush, &err);
        if (err != U_BUFFER_OVERFLOW_ERROR) break;
        const size_t used = static_cast<size_t>(t - reinterpret_cast<char*>(out.data()));
        out.resize(out.size() * 2);
        t = reinterpret_cast<char*>(out.data()) + used;
    }
    out.resize(static_cast<size_t>(t - reinterpret_cast<char*>(out.data())));
    return out;
}

std::u16string ToUnicode(const IcuLibrary& icu, UConverter* c, std::span<const uint8_t> bytes, bool flush,
                         UErrorCode& err) {
    std::u16string out(std::max<size_t>(16, bytes.size() + 8), u'\0');
    UChar* t = out.data();
    const char* src = reinterpret_cast<const char*>(bytes.empty() ? kNoBytes : bytes.data());
    const char* end = src + bytes.size();
    for (;;) {
        err = U_ZERO_ERROR;
        icu.toUnicode(c, &t, out.data() + out.size(), &src, end, nullptr, flush, &err);
        if (err != U_BUFFER_OVERFLOW_ERROR) break;
        const size_t used = static_cast<size_t>(t - out.data());
        out.resize(out.size() * 2);
        t = out.data() + used;
    }
    out.resize(static_cast<size_t>(t - out.data()));
    return out;
}

// The part [index, index + count) of an array of `size`, checked.
void CheckPart(size_t size, int32_t index, int32_t count, const char* what) {
    if (index < 0 || count < 0 || static_cast<size_t>(index) > size || static_cast<size_t>(count) > size - index)
        throw EncodingError(std::string(what) + ": index and count do not lie inside the array");
}

void Check(UErrorCode err, const char* what) {
    if (U_FAILURE(err)) throw EncodingError(std::string(what) + " failed: " + Icu().errorName(err));
}

}  // namespace

Encoding::Encoding(Private, std::string icuName, UConverter* conv, bool readOnly)
    : icuName_(std::move(icuName)), readOnly_(readOnly), conv_(conv) {
    const IcuLibrary& icu = Icu();
    const char* mime = StandardName(icuName_, "MIME");
    const char* iana = StandardName(icuName_, "IANA");
    const char* windows = StandardName(icuName_, "WINDOWS");
    mime_ = mime != nullptr;
    displayName_ = mime ? mime : iana ? iana : icuName_;
    webName_ = Lower(displayName_);
    unicodeForm_ = IsUnicodeForm(icuName_);
    maxCharSize_ = icu.getMaxCharSize(conv_);
    codePage_ = windows ? NumberAfter(windows, "windows-") : 0;
    if (codePage_ == 0) {
        if (int part = NumberAfter(icuName_, "ISO-8859-"); part > 0) codePage_ = 28590 + part;
    }
    if (codePage_ == 0) {
        UErrorCode err = U_ZERO_ERROR;
        codePage_ = icu.getCCSID(conv_, &err);
        if (U_FAILURE(err)) codePage_ = 0;
    }
    windowsCodePage_ = unicodeForm_                                          ? 1200
                       : (icuName_ == "ISO-8859-1" || icuName_ == "US-ASCII") ? 1252
                                                                             : codePage_;
}

Encoding::~Encoding() {
    if (conv_) Icu().close(conv_);
}

std::shared_ptr<Encoding> Encoding::Open(std::string_view name, std::string* error) {
    std::string canonical;
    UConverter* c = OpenConverter(name, &canonical, error);
    if (c == nullptr) return nullptr;
    return std::make_shared<Encoding>(Private{}, canonical, c, true);
}

std::shared_ptr<Encoding> Encoding::Find(std::string_view name) {
    if (IcuLibrary::Get() == nullptr) {
        static std::once_flag once;
        std::call_once(once, [] { Log::Warning("text encodings: " + IcuLibrary::Error()); });
        return nullptr;
    }
    static std::mutex mu;
    static std::map<std::string, std::shared_ptr<Encoding>, std::less<>> cache;
    const std::string key = Lower(std::string(name));
    std::lock_guard<std::mutex> lock(mu);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    std::shared_ptr<Encoding> enc = Open(name, nullptr);
    // Unknown names are not kept: scripts could otherwise grow the cache without bound.
    if (enc) cache.emplace(key, enc);
    return enc;
}

std::shared_ptr<Encoding> Encoding::GetEncoding(std::string_view name) {
    Icu();  // the reason ICU is missing, rather than "unknown"
    if (auto enc = Find(name)) return enc;
    throw EncodingError("unknown text encoding \"" + std::string(name) + "\"");
}

std::shared_ptr<Encoding> Encoding::UTF8() { return GetEncoding("UTF-8"); }
std::shared_ptr<Encoding> Encoding::ASCII() { return GetEncoding("US-ASCII"); }
std::shared_ptr<Encoding> Encoding::Unicode() { return GetEncoding("UTF-16LE"); }
std::shared_ptr<Encoding> Encoding::Latin1() { return GetEncoding("ISO-8859-1"); }

std::shared_ptr<Encoding> Encoding::Clone() const {
    std::string error;
    UConverter* c = OpenConverter(icuName_, nullptr, &error);
    if (c == nullptr) throw EncodingError(error);
    return std::make_shared<Encoding>(Private{}, icuName_, c, false);
}

Bytes Encoding::GetBytes(std::u16string_view chars) const {
    const IcuLibrary& icu = Icu();
    std::lock_guard<std::mutex> lock(mu_);
    icu.resetFromUnicode(conv_);
    UErrorCode err = U_ZERO_ERROR;
    icu.setFromUCallBack(conv_, icu.fromUSubstitute, nullptr, nullptr, nullptr, &err);
    Bytes out = FromUnicode(icu, conv_, chars, true, maxCharSize_, err);
    Check(err, "encoding");
    return out;
}

std::optional<Bytes> Encoding::TryGetBytes(std::u16string_view chars) const {
    const IcuLibrary& icu = Icu();
    std::lock_guard<std::mutex> lock(mu_);
    icu.resetFromUnicode(conv_);
    UErrorCode err = U_ZERO_ERROR;
    icu.setFromUCallBack(conv_, icu.fromUStop, nullptr, nullptr, nullptr, &err);
    Bytes out = FromUnicode(icu, conv_, chars, true, maxCharSize_, err);
    UErrorCode restore = U_ZERO_ERROR;
    icu.setFromUCallBack(conv_, icu.fromUSubstitute, nullptr, nullptr, nullptr, &restore);
    if (U_FAILURE(err)) return std::nullopt;
    return out;
}

int32_t Encoding::GetByteCount(std::u16string_view chars) const {
    return static_cast<int32_t>(GetBytes(chars).size());
}

std::u16string Encoding::GetChars(std::span<const uint8_t> bytes) const {
    const IcuLibrary& icu = Icu();
    std::lock_guard<std::mutex> lock(mu_);
    icu.resetToUnicode(conv_);
    UErrorCode err = U_ZERO_ERROR;
    std::u16string out = ToUnicode(icu, conv_, bytes, true, err);
    Check(err, "decoding");
    return out;
}

int32_t Encoding::GetCharCount(std::span<const uint8_t> bytes) const {
    return static_cast<int32_t>(GetChars(bytes).size());
}

std::string Encoding::GetString(std::span<const uint8_t> bytes) const { return Utf16ToUtf8(GetChars(bytes)); }

int32_t Encoding::GetByteCount(std::u16string_view chars, int32_t index, int32_t count) const {
    CheckPart(chars.size(), index, count, "GetByteCount");
    return GetByteCount(chars.substr(static_cast<size_t>(index), static_cast<size_t>(count)));
}

Bytes Encoding::GetBytes(std::u16string_view chars, int32_t index, int32_t count) const {
    CheckPart(chars.size(), index, count, "GetBytes");
    return GetBytes(chars.substr(static_cast<size_t>(index), static_cast<size_t>(count)));
}

int32_t Encoding::GetCharCount(std::span<const uint8_t> bytes, int32_t index, int32_t count) const {
    CheckPart(bytes.size(), index, count, "GetCharCount");
    return GetCharCount(bytes.subspan(static_cast<size_t>(index), static_cast<size_t>(count)));
}

std::u16string Encoding::GetChars(std::span<const uint8_t> bytes, int32_t index, int32_t count) const {
    CheckPart(bytes.size(), index, count, "GetChars");
    return GetChars(bytes.subspan(static_cast<size_t>(index), static_cast<size_t>(count)));
}

std::string Encoding::GetString(std::span<const uint8_t> bytes, int32_t index, int32_t count) const {
    CheckPart(bytes.size(), index, count, "GetString");
    return GetString(bytes.subspan(static_cast<size_t>(index), static_cast<size_t>(count)));
}

int32_t Encoding::GetBytes(std::u16string_view chars, int32_t charIndex, int32_t charCount, Bytes& into,
                           int32_t intoIndex) const {
    CheckPart(into.size(), intoIndex, 0, "GetBytes");
    const Bytes part = GetBytes(chars, charIndex, charCount);
    if (part.size() > into.size() - static_cast<size_t>(intoIndex))
        throw EncodingError("GetBytes: the byte array has no room for the result");
    std::copy(part.begin(), part.end(), into.begin() + intoIndex);
    return static_cast<int32_t>(part.size());
}

int32_t Encoding::GetChars(std::span<const uint8_t> bytes, int32_t byteIndex, int32_t byteCount,
                           std::u16string& into, int32_t intoIndex) const {
    CheckPart(into.size(), intoIndex, 0, "GetChars");
    const std::u16string part = GetChars(bytes, byteIndex, byteCount);
    if (part.size() > into.size() - static_cast<size_t>(intoIndex))
        throw EncodingError("GetChars: the char array has no room for the result");
    std::copy(part.begin(), part.end(), into.begin() + intoIndex);
    return static_cast<int32_t>(part.size());
}

int32_t Encoding::GetMaxByteCount(int32_t charCount) const {
    if (charCount < 0) throw EncodingError("GetMaxByteCount: the count is negative");
    // One more character: a high surrogate left over from an earlier call.
    const int64_t n = (static_cast<int64_t>(charCount) + 1) * maxCharSize_;
    if (n > std::numeric_limits<int32_t>::max()) throw EncodingError("GetMaxByteCount: the count is too large");
    return static_cast<int32_t>(n);
}

int32_t Encoding::GetMaxCharCount(int32_t byteCount) const {
    if (byteCount < 0) throw EncodingError("GetMaxCharCount: the count is negative");
    // No converter makes more than one unit per byte; one more for a sequence left incomplete.
    if (byteCount == std::numeric_limits<int32_t>::max())
        throw EncodingError("GetMaxCharCount: the count is too large");
    return byteCount + 1;
}

Bytes Encoding::GetPreamble() const {
    if (icuName_ == "UTF-8") return {0xEF, 0xBB, 0xBF};
    if (icuName_ == "UTF-16LE") return {0xFF, 0xFE};
    if (icuName_ == "UTF-16BE") return {0xFE, 0xFF};
    if (icuName_ == "UTF-32LE") return {0xFF, 0xFE, 0x00, 0x00};
    if (icuName_ == "UTF-32BE") return {0x00, 0x00, 0xFE, 0xFF};
    return {};
}

bool Encoding::IsAlwaysNormalized(NormalizationForm form) const {
    if (icuName_ == "US-ASCII") return true;
    if (icuName_ == "ISO-8859-1") return form == NormalizationForm::FormC;
    return false;
}

std::shared_ptr<Encoding::Decoder> Encoding::GetDecoder() const { return std::make_shared<Decoder>(icuName_); }
std::shared_ptr<Encoding::Encoder> Encoding::GetEncoder() const { return std::make_shared<Encoder>(icuName_); }

Encoding::Decoder::Decoder(const std::string& icuName) {
    std::string error;
    conv_ = OpenConverter(icuName, nullptr, &error);
    if (conv_ == nullptr) throw EncodingError(error);
}

Encoding::Decoder::~Decoder() {
    if (conv_) Icu().close(conv_);
}

std::u16string Encoding::Decoder::GetChars(std::span<const uint8_t> bytes, bool flush) {
    UErrorCode err = U_ZERO_ERROR;
    std::u16string out = ToUnicode(Icu(), conv_, bytes, flush, err);
    Check(err, "decoding");
    return out;
}

void Encoding::Decoder::Reset() { Icu().resetToUnicode(conv_); }

Encoding::Encoder::Encoder(const std::string& icuName) {
    std::string error;
    conv_ = OpenConverter(icuName, nullptr, &error);
    if (conv_ == nullptr) throw EncodingError(error);
}

Encoding::Encoder::~Encoder() {
    if (conv_) Icu().close(conv_);
}

Bytes Encoding::Encoder::GetBytes(std::u16string_view chars, bool flush) {
    const IcuLibrary& icu = Icu();
    UErrorCode err = U_ZERO_ERROR;
    Bytes out = FromUnicode(icu, conv_, chars, flush, icu.getMaxCharSize(conv_), err);
    Check(err, "encoding");
    return out;
}

void Encoding::Encoder::Reset() { Icu().resetFromUnicode(conv_); }

}  // namespace engine
