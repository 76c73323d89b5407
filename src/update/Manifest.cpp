#include "update/Manifest.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>

namespace vell {

// ---- ManifestDic ----

namespace {

uint64_t NameHash(std::string_view name) {
    return std::hash<std::string_view>{}(name);
}

}  // namespace

size_t ManifestDic::SlotOf(std::string_view fileName, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    const auto tag = static_cast<uint32_t>(hash >> 32);
    for (size_t pos = static_cast<size_t>(hash) & mask;; pos = (pos + 1) & mask) {
        const Slot& slot = slots_[pos];
        if (slot.index1 == 0) return pos;
        if (slot.tag == tag && entries_[slot.index1 - 1]->fileName == fileName) return pos;
    }
}

void ManifestDic::Rehash(size_t slotCount) {
    std::vector<Slot> slots(slotCount);
    const size_t mask = slotCount - 1;
    for (size_t i = 0; i < hashes_.size(); ++i) {
        size_t pos = static_cast<size_t>(hashes_[i]) & mask;
        while (slots[pos].index1 != 0) pos = (pos + 1) & mask;
        slots[pos] = Slot{static_cast<uint32_t>(hashes_[i] >> 32), static_cast<uint32_t>(i + 1)};
    }
    slots_ = std::move(slots);
}

ManifestDic::Entry ManifestDic::Find(std::string_view fileName) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[SlotOf(fileName, NameHash(fileName))];
    return slot.index1 == 0 ? nullptr : entries_[slot.index1 - 1];
}

bool ManifestDic::Contains(std::string_view fileName) const {
    return !slots_.empty() && slots_[SlotOf(fileName, NameHash(fileName))].index1 != 0;
}

bool ManifestDic::Add(Entry entry) {
    if (!entry) return false;
    if (entries_.size() >= std::numeric_limits<uint32_t>::max() - 1) {
        throw std::length_error("manifest dictionary full");
    }
    if ((entries_.size() + 1) * 2 > slots_.size()) Rehash(std::max<size_t>(16, slots_.size() * 2));
    const uint64_t hash = NameHash(entry->fileName);
    Slot& slot = slots_[SlotOf(entry->fileName, hash)];
    if (slot.index1 != 0) return false;
    slot = Slot{static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(entries_.size() + 1)};
    entries_.push_back(std::move(entry));
    hashes_.push_back(hash);
    return true;
}

void ManifestDic::Clear() {
    entries_ = {};
    hashes_ = {};
    slots_ = {};
}

void ManifestDic::Reserve(size_t count) {
    entries_.reserve(count);
    hashes_.reserve(count);
    size_t slots = 16;
    while (slots < count * 2) slots *= 2;
    if (slots > slots_.size()) Rehash(slots);
}

// ---- numbers ----

namespace {

bool IsNumberSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A whole text as a decimal of type Int: white space around it and one leading sign allowed.
template <class Int>
std::optional<Int> ParseDecimal(std::string_view s) {
    using U = std::make_unsigned_t<Int>;
    size_t b = 0, e = s.size();
    while (b < e && IsNumberSpace(s[b])) ++b;
    while (e > b && IsNumberSpace(s[e - 1])) --e;
    bool negative = false;
    if (b < e && (s[b] == '+' || s[b] == '-')) {
        negative = s[b] == '-';
        ++b;
    }
    if (b == e) return std::nullopt;
    const U limit = static_cast<U>(std::numeric_limits<Int>::max()) + (negative ? 1u : 0u);
    U value = 0;
    for (; b < e; ++b) {
        char c = s[b];
        if (c < '0' || c > '9') return std::nullopt;
        U digit = static_cast<U>(c - '0');
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // Conversion to a signed type wraps, so the most negative value comes out right.
    return negative ? static_cast<Int>(U{0} - value) : static_cast<Int>(value);
}

}  // namespace

int32_t ParseRevision(std::string_view text) {
    return ParseDecimal<int32_t>(text).value_or(0);
}

std::string RevisionText(int32_t revision) {
    return std::to_string(revision);
}

std::optional<int32_t> ReadRevisionFile(const std::filesystem::path& path) {
    auto text = ReadWholeFile(path, kMaxRevisionBytes);
    if (!text) return std::nullopt;
    return ParseRevision(*text);
}

// ---- manifest lines ----

namespace manifest_detail {

namespace {

using nlohmann::json;

// A member's value as text: strings as they are, numbers and booleans as JSON writes them. Null, arrays
// and objects hold no text and count as absent.
std::optional<std::string> MemberText(const json& v) {
    switch (v.type()) {
        case json::value_t::string:
            return v.get_ref<const std::string&>();
        case json::value_t::number_integer:
            return std::to_string(v.get<int64_t>());
        case json::value_t::number_unsigned:
            return std::to_string(v.get<uint64_t>());
        case json::value_t::number_float:
        case json::value_t::boolean:
            return v.dump();
        default:
            return std::nullopt;
    }
}

int64_t SizeFromText(std::string_view text) {
    return ParseDecimal<int64_t>(text).value_or(0);
}

bool IsJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr size_t kNone = std::string_view::npos;

// Scans a string body from just after its opening quote to its closing quote. kNone when the body has
// an escape (left to the full reader), or a control character or ill-formed UTF-8 (which JSON rejects).
size_t ScanPlainString(std::string_view s, size_t p) {
    const auto* d = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    while (p < n) {
        unsigned char c = d[p];
        if (c < 0x80) {
            if (c == '"') return p;
            if (c < 0x20 || c == '\\') return kNone;
            ++p;
            continue;
        }
        // Well-formed sequences as the Unicode standard's table lists them.
        size_t len = 3;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c == 0xE0) {
            lo = 0xA0;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        } else if (c == 0xED) {
            hi = 0x9F;
        } else if (c == 0xF0) {
            len = 4;
            lo = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            len = 4;
        } else if (c == 0xF4) {
            len = 4;
            hi = 0x8F;
        } else {
            return kNone;
        }
        if (n - p < len || d[p + 1] < lo || d[p + 1] > hi) return kNone;
        for (size_t k = 2; k < len; ++k) {
            if (d[p + k] < 0x80 || d[p + k] > 0xBF) return kNone;
        }
        p += len;
    }
    return kNone;
}

struct FastFields {
    std::string_view fileName;
    std::string_view md5;
    int64_t fileSize = 0;
};

// Flat objects of plain strings and integers, in any order and spacing: what manifest writers produce.
// Anything else (escapes, other value kinds, repeated fields, a BOM) goes to the full reader.
LineResult ReadFast(std::string_view s, FastFields& out) {
    const size_t n = s.size();
    size_t p = 0;
    auto skipSpace = [&] {
        while (p < n && IsJsonSpace(s[p])) ++p;
    };
    skipSpace();
    if (p == n) return LineResult::kSkip;  // empty input is no JSON text
    if (s[p] != '{') return LineResult::kUnsure;
    ++p;
    skipSpace();
    bool seen[4] = {false, false, false, false};
    out = FastFields{};
    if (p < n && s[p] == '}') {
        ++p;
    } else {
        for (;;) {
            if (p >= n || s[p] != '"') return LineResult::kUnsure;
            size_t keyEnd = ScanPlainString(s, p + 1);
            if (keyEnd == kNone) return LineResult::kUnsure;
            std::string_view key = s.substr(p + 1, keyEnd - p - 1);
            p = keyEnd + 1;
            skipSpace();
            if (p >= n || s[p] != ':') return LineResult::kUnsure;
            ++p;
            skipSpace();
            if (p >= n) return LineResult::kUnsure;

            int field = key == "fileName" ? 1 : key == "md5" ? 2 : key == "fileSize" ? 3 : 0;
            if (field != 0 && seen[field]) return LineResult::kUnsure;
            seen[field] = true;

            if (s[p] == '"') {
                size_t valueEnd = ScanPlainString(s, p + 1);
                if (valueEnd == kNone) return LineResult::kUnsure;
                std::string_view value = s.substr(p + 1, valueEnd - p - 1);
                p = valueEnd + 1;
                if (field == 1) out.fileName = value;
                if (field == 2) out.md5 = value;
                if (field == 3) out.fileSize = SizeFromText(value);
            } else if (s[p] == '-' || (s[p] >= '0' && s[p] <= '9')) {
                size_t q = p + (s[p] == '-' ? 1 : 0);
                if (q >= n) return LineResult::kUnsure;
                if (s[q] == '0') {
                    ++q;
                } else if (s[q] >= '1' && s[q] <= '9') {
                    while (q < n && s[q] >= '0' && s[q] <= '9') ++q;
                } else {
                    return LineResult::kUnsure;
                }
                if (q < n && (s[q] == '.' || s[q] == 'e' || s[q] == 'E')) return LineResult::kUnsure;
                // A number read as a text field is rare; the full reader spells it.
                if (field == 1 || field == 2) return LineResult::kUnsure;
                if (field == 3) out.fileSize = SizeFromText(s.substr(p, q - p));
                p = q;
            } else {
                return LineResult::kUnsure;
            }

            skipSpace();
            if (p < n && s[p] == ',') {
                ++p;
                skipSpace();
                continue;
            }
            if (p < n && s[p] == '}') {
                ++p;
                break;
            }
            return LineResult::kUnsure;
        }
    }
    skipSpace();
    if (p != n) return LineResult::kUnsure;
    return seen[1] ? LineResult::kEntry : LineResult::kSkip;
}

}  // namespace

LineResult ReadLineJson(std::string_view line, LineFields& out) {
    try {
        json j = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
        if (j.is_discarded() || !j.is_object()) return LineResult::kSkip;
        auto name = j.find("fileName");
        if (name == j.end()) return LineResult::kSkip;
        auto nameText = MemberText(*name);
        if (!nameText) return LineResult::kSkip;
        out.fileName = std::move(*nameText);
        out.md5.clear();
        out.fileSize = 0;
        if (auto md5 = j.find("md5"); md5 != j.end()) {
            if (auto text = MemberText(*md5)) out.md5 = std::move(*text);
        }
        if (auto size = j.find("fileSize"); size != j.end()) {
            if (auto text = MemberText(*size)) out.fileSize = SizeFromText(*text);
        }
        return LineResult::kEntry;
    } catch (const json::exception&) {
        return LineResult::kSkip;
    }
}

LineResult ReadLineFast(std::string_view line, LineFields& out) {
    FastFields f;
    LineResult r = ReadFast(line, f);
    if (r == LineResult::kEntry) {
        out.fileName.assign(f.fileName);
        out.md5.assign(f.md5);
        out.fileSize = f.fileSize;
    }
    return r;
}

}  // namespace manifest_detail

// ---- manifests ----

void ReadManifestText(std::string_view text, ManifestDic& dic) {
    using manifest_detail::LineResult;
    dic.Reserve(dic.Size() + static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);

    manifest_detail::FastFields fast;
    manifest_detail::LineFields full;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, (nl == std::string_view::npos ? text.size() : nl) - start);

        LineResult r = manifest_detail::ReadFast(line, fast);
        // Names repeat rarely, so building the entry before the one lookup in Add costs less than a
        // second lookup would.
        if (r == LineResult::kEntry) {
            dic.Add(std::make_shared<Structure::StreamingNMS>(std::string(fast.fileName),
                                                              std::string(fast.md5), fast.fileSize));
        } else if (r == LineResult::kUnsure &&
                   manifest_detail::ReadLineJson(line, full) == LineResult::kEntry) {
            dic.Add(std::make_shared<Structure::StreamingNMS>(std::move(full.fileName), std::move(full.md5),
                                                              full.fileSize));
        }

        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
}

ManifestDic ParseManifest(std::string_view text) {
    ManifestDic dic;
    ReadManifestText(text, dic);
    return dic;
}

bool ReadManifestFile(const std::filesystem::path& path, ManifestDic& dic) {
    auto text = ReadWholeFile(path, kMaxManifestBytes);
    if (!text) return false;
    ReadManifestText(*text, dic);
    return true;
}

std::string ManifestLine(const Structure::StreamingNMS& entry) {
    static constexpr std::string_view kHead = "{\"fileName\":\"";
    static constexpr std::string_view kMd5 = "\", \"md5\":\"";
    static constexpr std::string_view kSize = "\", \"fileSize\":";
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, entry.fileSize);
    (void)ec;  // 24 characters always hold an int64_t

    std::string line;
    line.reserve(kHead.size() + entry.fileName.size() + kMd5.size() + entry.md5.size() + kSize.size() + 21);
    line.append(kHead).append(entry.fileName).append(kMd5).append(entry.md5).append(kSize);
    line.append(digits, end);
    line.push_back('}');
    return line;
}

std::string ManifestText(const ManifestDic& dic) {
    std::string text;
    for (const auto& entry : dic) {
        text += ManifestLine(*entry);
        text.push_back('\n');
    }
    return text;
}


bool IsSafeManifestName(std::string_view fileName) {
    return !fileName.empty() && IsSafeRelativePath(fileName);
}

bool IsWritableManifestName(std::string_view fileName) {
    return IsSafeManifestName(fileName) &&
           std::none_of(fileName.begin(), fileName.end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7F || c == '"'; });
}

}  // namespace vell
