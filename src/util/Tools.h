#pragma once

// Vell.Tools: conversions offered to the scripts. Unix time stamps, hexadecimal and decimal
// texts, UTF-8 conversions, MD5 hex digests and the character rotation of chat texts.
// Every function is stateless. (The text encoding members are bound straight from
// engine::Encoding.)

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vell {

// A local wall-clock date and time, as scripts give it (a table shaped like os.date("*t")).
struct DateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    double second = 0;  // may hold a fraction
};

class Tools {
public:
    // Seconds from the epoch as a wall-clock time of the local zone (by the zone's rule at
    // the epoch) to `dt`, rounded half to even. Throws std::invalid_argument for a date that
    // does not exist and std::out_of_range for a result outside 32 bits.
    static int32_t GetUnixTime(const DateTime& dt);
    static int32_t GetNowTime();

    // Digits summed in unsigned 32 bits, then read as signed (eight F digits give -1);
    // characters that are not hexadecimal digits count as 0.
    static int32_t Hex2Ten(std::string_view hex);
    // Throws std::invalid_argument unless `ten` is an unsigned 64-bit decimal number.
    static std::string Ten2Hex(std::string_view ten);

    static std::vector<uint8_t> UTF8GetBytes(std::string_view content);
    static std::string UTF8GetString(std::span<const uint8_t> bytes);

    // 32 lower-case hexadecimal digits of the MD5 digest.
    static std::string GetMD5HashFromString(std::string_view str);
    static std::string GetMd5ByBytes(std::span<const uint8_t> bytes);

    // Rotates digits by `offset` within 0-9 and letters within the 58 units from A to z,
    // moving results that fall between Z and a on to a-f. Other characters stay.
    static std::string TranChatStringA1(std::string_view contents, uint8_t offset);

private:
    static int32_t HexChar2Value(char32_t c);
    static std::string tenValue2Char(uint64_t value);
};

}  // namespace vell
