#pragma once

// Week-based version stamps: YY + WW + NNN (two digits of the year, the week of the year, a
// count that grows with every stamp of the same week). The count continues from a previous
// stamp given as text or kept in a file; nothing is ever written. Weeks begin on Monday and
// week 1 is the week that holds 1 January.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace Ferrox {

class Vision {
public:
    // A local calendar date, read once per call.
    struct Today {
        int year = 0;       // e.g. 2026
        int yearDay = 0;    // 0 for 1 January
        int weekDay = 0;    // 0 for Sunday ... 6 for Saturday
        static Today Now();
        static Today At(std::time_t instant);  // the local date of an instant
    };

    static std::string Vrw7Times(int32_t times);
    static std::string Vrw7String(const std::string& vrs) { return vrs; }
    // Throws std::invalid_argument when a seven-character previous stamp has a part that is not a number.
    static std::string Vrw7String(const std::string& vrs, const std::string& tempvrs);
    static std::string Vrw7File(const std::optional<std::string>& filePath, const std::optional<std::string>& tempFilePath);
    static void Vrw7File(const std::optional<std::string>& filePath);

    // The same on a given date (what the forms above do with Today::Now()).
    static int WeekOfYear(const Today& today);
    static std::string Stamp(const Today& today, int64_t count);
    static std::string NextStamp(std::string_view previous, const Today& today);
    static std::string Vrw7String(const std::string& vrs, const std::string& tempvrs, const Today& today);
    static std::string Vrw7File(const std::optional<std::string>& filePath,
                                const std::optional<std::string>& tempFilePath, const Today& today);
};

}  // namespace Ferrox
