#include "core/DefinitionText.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <string>

#include "engine/Text.h"

namespace vell {

void ScanDefinitionLines(std::string_view text, const std::function<void(std::string_view, std::string_view)>& onLine,
                         const std::function<void(std::string_view)>& onUnended) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        // The last line has no line end at all: it is never read.
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        pos = lf == std::string_view::npos ? text.size() : lf + 1;
        const bool ended = lf != std::string_view::npos && !line.empty() && line.back() == '\r';
        if (ended) line.remove_suffix(1);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (ended)
            onLine(line.substr(0, colon), line.substr(colon + 1));
        else if (onUnended)
            onUnended(line.substr(0, colon));
    }
}

void ReadDefinitionEntries(std::string_view text,
                           const std::function<void(std::string_view, std::string_view)>& onEntry,
                           const std::function<void(std::string_view)>& onUnended) {
    ScanDefinitionLines(
        engine::WithoutByteOrderMark(text),
        [&](std::string_view k, std::string_view v) {
            if (engine::IsBlank(k) || engine::IsBlank(v) ||
                engine::Utf16Length(k, engine::Utf8Malformed::TrustLeadByte) == 1)
                return;
            onEntry(k, v);
        },
        onUnended);
}

namespace {

bool IsNumberSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view TrimNumberSpace(std::string_view s) {
    while (!s.empty() && IsNumberSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsNumberSpace(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

bool ParseDefinitionInt(std::string_view text, int& out) {
    std::string_view s = TrimNumberSpace(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    long long value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(value);
    return true;
}

bool ParseDefinitionFloat(std::string_view text, float& out) {
    std::string_view s = TrimNumberSpace(text);
    std::string clean;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean += s[i++];
    std::string_view rest = s.substr(i);
    if (rest == "Infinity" || rest == "\xE2\x88\x9E") {
        out = clean == "-" ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        return true;
    }
    if (rest == "NaN") {
        out = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    bool digits = false;
    // Integer part, where "," groups thousands.
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || (s[i] == ',' && digits))) {
        if (s[i] != ',') clean += s[i];
        digits = true;
        ++i;
    }
    if (i < s.size() && s[i] == '.') {
        clean += s[i++];
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            clean += s[i++];
            digits = true;
        }
    }
    if (!digits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::string exp = "e";
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp += s[j++];
        bool expDigits = false;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            exp += s[j++];
            expDigits = true;
        }
        if (!expDigits) return false;
        clean += exp;
        i = j;
    }
    if (i != s.size()) return false;
    const char* first = clean.data();
    if (*first == '+') ++first;
    float value = 0;
    auto [ptr, ec] = std::from_chars(first, clean.data() + clean.size(), value);
    if (ptr != clean.data() + clean.size()) return false;
    if (ec == std::errc::result_out_of_range) return false;
    if (ec != std::errc()) return false;
    out = value;
    return true;
}

}  // namespace vell
