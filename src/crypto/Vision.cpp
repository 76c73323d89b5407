#include "crypto/Vision.h"

#include <sys/stat.h>

#include <ctime>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "engine/Session.h"
#include "engine/Text.h"
#include "util/FileIO.h"

namespace Ferrox {

namespace {

constexpr const char* kTimesOutOfBounds = "Error: Times Number out of bounds! [1-999]";

// A decimal 32-bit integer: blanks around it and one sign allowed; overflow is not a number.
std::optional<int32_t> ParseInt32(std::string_view text) {
    text = engine::TrimBlank(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > int64_t(INT32_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

// The text split into its characters (code points), each as its UTF-8 bytes.
std::vector<std::string_view> Characters(std::string_view text) {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < text.size();) {
        size_t n = engine::DecodeUtf8(text, i, engine::Utf8Malformed::Replace).size;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

struct Previous {
    int32_t year = 0, week = 0, count = 0;
};

// Year, week and count of a seven-character stamp; any other length gives zeros. Nothing
// when a part of a seven-character text is not a number.
std::optional<Previous> Split(std::string_view text) {
    auto chars = Characters(text);
    if (chars.size() != 7) return Previous{};
    auto part = [&](size_t from, size_t n) {
        std::string s;
        for (size_t i = from; i < from + n; ++i) s += chars[i];
        return ParseInt32(s);
    };
    auto year = part(0, 2), week = part(2, 2), count = part(4, 3);
    if (!year || !week || !count) return std::nullopt;
    return Previous{*year, *week, *count};
}

// Of two differing texts, the decimal form of the larger integer value (a non-number counts as 0).
std::string Larger(std::string_view a, std::string_view b) {
    return std::to_string(std::max(ParseInt32(a).value_or(0), ParseInt32(b).value_or(0)));
}

bool RegularFileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file's text without a byte-order mark and surrounding white space; nothing when it cannot be read.
std::optional<std::string> ReadStampFile(const std::string& path) {
    auto text = vell::ReadWholeFile(path, 1u << 20);
    if (!text) return std::nullopt;
    std::string_view v = *text;
    if (v.starts_with("\xEF\xBB\xBF")) v.remove_prefix(3);
    return std::string(engine::TrimBlank(v));
}

std::string StampFrom(const Previous& p, const Vision::Today& today) {
    const int year = today.year % 100;
    const int week = Vision::WeekOfYear(today);
    const int64_t count = p.year == year && p.week == week ? int64_t(p.count) + 1 : 1;
    return Vision::Stamp(today, count);
}

}  // namespace

Vision::Today Vision::Today::Now() { return At(static_cast<std::time_t>(engine::WallClockNow())); }

Vision::Today Vision::Today::At(std::time_t instant) {
    std::tm tm{};
    localtime_r(&instant, &tm);
    return Today{tm.tm_year + 1900, tm.tm_yday, tm.tm_wday};
}

int Vision::WeekOfYear(const Today& today) {
    // Days from the Monday on or before 1 January up to 1 January.
    const int january1WeekDay = ((today.weekDay - today.yearDay) % 7 + 7) % 7;
    const int offset = (january1WeekDay + 6) % 7;
    return (today.yearDay + offset) / 7 + 1;
}

std::string Vision::Stamp(const Today& today, int64_t count) {
    // At least three digits after the sign, which a width would count among them.
    const uint64_t magnitude = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
    return fmt::format("{:02}{:02}{}{:03}", today.year % 100, WeekOfYear(today), count < 0 ? "-" : "", magnitude);
}

std::string Vision::NextStamp(std::string_view previous, const Today& today) {
    auto p = Split(previous);
    if (!p) throw std::invalid_argument("the previous stamp " + std::string(previous) + " is not a number");
    return StampFrom(*p, today);
}

std::string Vision::Vrw7Times(int32_t times) {
    if (times < 1 || times > 999) return kTimesOutOfBounds;
    return Stamp(Today::Now(), times);
}

std::string Vision::Vrw7String(const std::string& vrs, const std::string& tempvrs) {
    return Vrw7String(vrs, tempvrs, Today::Now());
}

std::string Vision::Vrw7String(const std::string& vrs, const std::string& tempvrs, const Today& today) {
    std::string_view a = engine::TrimBlank(vrs), b = engine::TrimBlank(tempvrs);
    return NextStamp(a == b ? std::string(a) : Larger(a, b), today);
}

std::string Vision::Vrw7File(const std::optional<std::string>& filePath, const std::optional<std::string>& tempFilePath) {
    return Vrw7File(filePath, tempFilePath, Today::Now());
}

void Vision::Vrw7File(const std::optional<std::string>& filePath) { Vrw7File(filePath, filePath); }

std::string Vision::Vrw7File(const std::optional<std::string>& filePath,
                             const std::optional<std::string>& tempFilePath, const Today& today) {
    if (!filePath || engine::IsBlank(*filePath)) return "Error: filePath is null";
    if (!tempFilePath || engine::IsBlank(*tempFilePath)) return "Error: tempFilePath is null";
    const std::string formatError = "Error: Read File(" + *filePath + ") Format error!";
    if (!RegularFileExists(*filePath)) return Stamp(today, 1);
    // A stamp file that exists but cannot be read is an error, not a new week: starting again
    // at 001 would repeat a stamp already given out.
    auto text = ReadStampFile(*filePath);
    if (!text || Characters(*text).size() != 7) return formatError;
    std::string previous = *text;
    if (*tempFilePath != *filePath && RegularFileExists(*tempFilePath)) {
        auto other = ReadStampFile(*tempFilePath);
        if (!other) return "Error: Read File(" + *tempFilePath + ") Format error!";
        if (*other != previous) previous = Larger(previous, *other);
    }
    auto p = Split(previous);
    return StampFrom(p.value_or(Previous{}), today);  // parts that are not numbers start the count again
}

}  // namespace Ferrox
