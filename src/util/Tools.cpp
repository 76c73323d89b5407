#include "util/Tools.h"

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "engine/Session.h"
#include "engine/Text.h"
#include "util/Digest.h"
#include "util/Number.h"

namespace vell {

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

double WallSeconds(const DateTime& t) {
    return static_cast<double>(DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day))) *
               86400.0 +
           t.hour * 3600.0 + t.minute * 60.0 + t.second;
}

DateTime FromTm(const std::tm& tm, double fraction) {
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec + fraction};
}

double RoundHalfEven(double x) {
    const double r = std::round(x);
    // std::round takes halves away from zero; step back to the even neighbour.
    if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
    return r;
}

}  // namespace

int32_t Tools::GetUnixTime(const DateTime& dt) {
    if (dt.year < 1 || dt.year > 9999 || dt.month < 1 || dt.month > 12 || dt.day < 1 ||
        dt.day > DaysIn(dt.year, dt.month) || dt.hour < 0 || dt.hour > 23 || dt.minute < 0 || dt.minute > 59 ||
        !(dt.second >= 0 && dt.second < 60))
        throw std::invalid_argument("GetUnixTime: not a valid date and time");
    const std::time_t epoch = 0;
    std::tm local{};
    localtime_r(&epoch, &local);
    const double diff = RoundHalfEven(WallSeconds(dt) - WallSeconds(FromTm(local, 0)));
    if (diff < std::numeric_limits<int32_t>::min() || diff > std::numeric_limits<int32_t>::max())
        throw std::out_of_range("GetUnixTime: the time is outside the 32-bit range");
    return static_cast<int32_t>(diff);
}

int32_t Tools::GetNowTime() {
    using namespace std::chrono;
    const auto now = system_clock::time_point(
        duration_cast<system_clock::duration>(duration<double>(engine::WallClockNow())));
    const auto whole = floor<seconds>(now);
    const std::time_t secs = system_clock::to_time_t(whole);
    std::tm local{};
    localtime_r(&secs, &local);
    return GetUnixTime(FromTm(local, duration<double>(now - whole).count()));
}

int32_t Tools::HexChar2Value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int32_t>(c - 'a' + 10);
    return 0;
}

int32_t Tools::Hex2Ten(std::string_view hex) {
    uint32_t sum = 0;
    for (size_t i = 0; i < hex.size();) {
        const engine::Utf8Char ch = engine::DecodeUtf8(hex, i, engine::Utf8Malformed::Replace);
        const char32_t c = ch.codePoint;
        i += ch.size;
        // Positions are UTF-16 units: a character beyond U+FFFF holds two.
        if (c >= 0x10000) sum *= 16;
        sum = sum * 16 + static_cast<uint32_t>(HexChar2Value(c));
    }
    return static_cast<int32_t>(sum);
}

std::string Tools::tenValue2Char(uint64_t value) {
    if (value > 15) return {};
    return std::string(1, "0123456789ABCDEF"[value]);
}

std::string Tools::Ten2Hex(std::string_view ten) {
    auto value = ParseInteger<uint64_t>(ten);
    if (!value) throw std::invalid_argument("Ten2Hex: not an unsigned 64-bit decimal number");
    uint64_t v = *value;
    if (v == 0) return "0";
    std::string digits;
    for (; v != 0; v /= 16) digits.insert(digits.begin(), tenValue2Char(v % 16).front());
    return digits;
}

std::vector<uint8_t> Tools::UTF8GetBytes(std::string_view content) {
    const std::string text = engine::SanitizeUtf8(content);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string Tools::UTF8GetString(std::span<const uint8_t> bytes) {
    return engine::SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string Tools::GetMd5ByBytes(std::span<const uint8_t> bytes) {
    return Md5Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string Tools::GetMD5HashFromString(std::string_view str) {
    if (engine::IsValidUtf8(str)) return Md5Hex(str);
    return Md5Hex(engine::SanitizeUtf8(str));
}

std::string Tools::TranChatStringA1(std::string_view contents, uint8_t offset) {
    if (offset == 0) return std::string(contents);
    if (contents.empty()) return {};
    // Only ASCII units change, and no byte of a multi-byte UTF-8 sequence is ASCII, so the
    // rotation runs over the bytes of the (well-formed) text.
    std::array<char, 128> map{};
    for (int c = 0; c < 128; ++c) {
        int r = c;
        if (c >= '0' && c <= '9') {
            r = '0' + (c - '0' + offset) % 10;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            const int v = (c - 65 + offset) % 58;
            r = v < 26 || v > 31 ? 65 + v : 71 + v;
        }
        map[static_cast<size_t>(c)] = static_cast<char>(r);
    }
    std::string out = engine::IsValidUtf8(contents) ? std::string(contents) : engine::SanitizeUtf8(contents);
    for (char& ch : out) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) ch = map[b];
    }
    return out;
}

}  // namespace vell
