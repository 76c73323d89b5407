// libFuzzer target for the definition reader (the Definition texts AppMgr reads at start-up, one
// of them from the writable folder).
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target definition_fuzz
//   build/fuzz/fuzz/definition_fuzz -max_total_time=60
//
// The input is a definition text. Checks, any failure aborts:
//  - ScanDefinitionLines gives exactly the matches of the pattern (.*?):(.*?)\r\n, where "." is
//    any byte but a line feed, as std::regex finds them (short inputs: its matcher recurses);
//  - ReadDefinitionEntries gives a subset of those lines, in order, none with a blank key or value;
//  - every value read as a number: ParseDefinitionInt agrees with std::from_chars on the text
//    without white space around it and a leading "+", and a value ParseDefinitionFloat takes as a
//    plain decimal (no grouping comma, no Infinity or NaN) is the one strtof reads.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DefinitionText.h"

namespace {

using Line = std::pair<std::string, std::string>;

constexpr size_t kRegexInput = 512;

void Fail(const char* what) {
    std::fprintf(stderr, "definition_fuzz: %s\n", what);
    std::abort();
}

std::vector<Line> RegexModel(const std::string& text) {
    // std::regex's "." also refuses a carriage return, so the class spells "any byte but LF".
    static const std::regex pattern("([^\\n]*?):([^\\n]*?)\\r\\n");
    std::vector<Line> lines;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        lines.emplace_back((*it)[1].str(), (*it)[2].str());
    return lines;
}

bool IsNumberSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsNumberSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsNumberSpace(s.back())) s.remove_suffix(1);
    return s;
}

void CheckInt(std::string_view value) {
    int got = 7;
    const bool ok = vell::ParseDefinitionInt(value, got);
    // from_chars takes a "-" but no "+".
    std::string_view s = Trim(value);
    bool plus = false;
    if (!s.empty() && s.front() == '+') {
        plus = true;
        s.remove_prefix(1);
    }
    int want = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), want);
    const bool wantOk = ec == std::errc() && end == s.data() + s.size() && !(plus && s.starts_with('-'));
    if (ok != wantOk) Fail("ParseDefinitionInt accepts what from_chars refuses, or the other way");
    if (ok && got != want) Fail("ParseDefinitionInt reads another number");
    if (!ok && got != 7) Fail("ParseDefinitionInt wrote a refused number");
}

void CheckFloat(std::string_view value) {
    float got = 0;
    if (!vell::ParseDefinitionFloat(value, got)) return;
    const std::string s(Trim(value));
    if (s.find_first_of(",IN\xE2") != std::string::npos) return;
    errno = 0;
    char* end = nullptr;
    const float want = std::strtof(s.c_str(), &end);
    if (end != s.c_str() + s.size()) Fail("ParseDefinitionFloat takes what strtof does not read whole");
    if (std::memcmp(&got, &want, sizeof got) != 0) Fail("ParseDefinitionFloat reads another number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<Line> scanned;
    vell::ScanDefinitionLines(text, [&](std::string_view k, std::string_view v) { scanned.emplace_back(k, v); });
    if (size <= kRegexInput && scanned != RegexModel(text)) Fail("lines differ from the pattern's matches");

    std::vector<Line> entries;
    vell::ReadDefinitionEntries(text, [&](std::string_view k, std::string_view v) {
        if (k.empty() || v.empty()) Fail("an entry with an empty key or value");
        entries.emplace_back(k, v);
    });
    // The byte-order mark aside, the entries are some of the scanned lines, in order.
    std::vector<Line> base;
    vell::ScanDefinitionLines(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text,
                              [&](std::string_view k, std::string_view v) { base.emplace_back(k, v); });
    size_t at = 0;
    for (const Line& e : entries) {
        while (at < base.size() && base[at] != e) ++at;
        if (at == base.size()) Fail("an entry that is no line of the text");
        ++at;
    }

    for (const Line& line : scanned) {
        CheckInt(line.second);
        CheckFloat(line.second);
    }
    CheckInt(text);
    CheckFloat(text);
    return 0;
}
