#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "crypto/Vision.h"

using Ferrox::Vision;
namespace fs = std::filesystem;

namespace {

// The date of a day of the civil calendar, whatever the machine's zone.
Vision::Today Date(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    std::time_t t = timegm(&tm);
    std::tm out{};
    gmtime_r(&t, &out);
    return Vision::Today{year, out.tm_yday, out.tm_wday};
}

}  // namespace

// Weeks begin on Monday and week 1 holds 1 January, however few of its days are in the new year.
TEST(Vision, WeeksAcrossYearBoundaries) {
    struct Case {
        int y, m, d, week;
    };
    for (const Case& c : {Case{2024, 1, 1, 1},     // a Monday
                          Case{2023, 1, 1, 1},     // a Sunday: week 1 has one day
                          Case{2023, 1, 2, 2},     // the Monday after
                          Case{2022, 12, 31, 53},  // a Saturday
                          Case{2012, 12, 31, 54},  // a leap year that began on a Sunday
                          Case{2026, 12, 30, 53}, Case{2027, 1, 1, 1}, Case{2026, 1, 4, 1}, Case{2026, 1, 5, 2}}) {
        EXPECT_EQ(Vision::WeekOfYear(Date(c.y, c.m, c.d)), c.week) << c.y << "-" << c.m << "-" << c.d;
    }
    EXPECT_EQ(Vision::Stamp(Date(2027, 1, 1), 7), "2701007");
    EXPECT_EQ(Vision::Stamp(Date(2009, 3, 2), 1000), "09101000");
}

// The date is the device's local one: the same instant is a new year east of Greenwich.
TEST(Vision, LocalDateFollowsTheZone) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    std::tm tm{};
    tm.tm_year = 2025 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 20;
    const std::time_t instant = timegm(&tm);  // 2025-12-31 20:00 UTC
    setenv("TZ", "UTC0", 1);
    tzset();
    const Vision::Today utc = Vision::Today::At(instant);
    setenv("TZ", "JST-9", 1);
    tzset();
    const Vision::Today tokyo = Vision::Today::At(instant);
    if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
    EXPECT_EQ(Vision::Stamp(utc, 1), "2553001");
    EXPECT_EQ(Vision::Stamp(tokyo, 1), "2601001");
}

TEST(Vision, NextStampFromTexts) {
    const Vision::Today today = Date(2026, 12, 30);  // year 26, week 53
    struct Case {
        const char* vrs;
        const char* tempvrs;
        const char* stamp;
    };
    for (const Case& c : {Case{"2653004", "2653004", "2653005"},      // this week: the count goes on
                          Case{" 2653004\r\n", "2653004", "2653005"},  // white space around does not count
                          Case{"2652004", "2652004", "2653001"},      // another week starts at 001
                          Case{"2653004", "2653009", "2653010"},      // two stamps: the larger goes on
                          Case{"", "", "2653001"}, Case{"12345", "12345", "2653001"},
                          Case{"2653999", "2653999", "26531000"},     // past 999 the stamp grows
                          Case{"26531000", "26531000", "2653001"},    // and then starts again
                          Case{"2653-05", "2653-05", "2653-004"},     // a signed count keeps three digits
                          Case{"abc", "2653004", "2653005"}}) {       // a text that is no number counts 0
        EXPECT_EQ(Vision::Vrw7String(c.vrs, c.tempvrs, today), c.stamp) << c.vrs << " / " << c.tempvrs;
    }
    EXPECT_THROW(Vision::Vrw7String("26x3004", "26x3004", today), std::invalid_argument);
    EXPECT_EQ(Vision::Vrw7String("anything"), "anything");
    EXPECT_EQ(Vision::Vrw7Times(0), "Error: Times Number out of bounds! [1-999]");
    EXPECT_EQ(Vision::Vrw7Times(1000), "Error: Times Number out of bounds! [1-999]");
    EXPECT_TRUE(Vision::Vrw7Times(1).ends_with("001"));
    EXPECT_TRUE(Vision::Vrw7Times(999).ends_with("999"));
}

TEST(Vision, NextStampFromFiles) {
    const Vision::Today today = Date(2026, 12, 30);
    const fs::path dir = fs::temp_directory_path() / ("vell-vision-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    const std::string kept = write("kept", "\xEF\xBB\xBF  2653004\r\n");
    const std::string newer = write("newer", "2653007\n");
    const std::string shortText = write("short", "265");
    const std::string letters = write("letters", "26ab004");
    const std::string huge = write("huge", std::string(2 << 20, '7'));
    const std::string missing = (dir / "missing").string();
    struct Case {
        std::optional<std::string> path, temp;
        std::string result;
    };
    for (const Case& c : {Case{missing, missing, "2653001"}, Case{kept, kept, "2653005"},
                          Case{kept, newer, "2653008"}, Case{kept, missing, "2653005"},
                          Case{letters, letters, "2653001"},
                          Case{shortText, shortText, "Error: Read File(" + shortText + ") Format error!"},
                          Case{huge, huge, "Error: Read File(" + huge + ") Format error!"},
                          Case{kept, huge, "Error: Read File(" + huge + ") Format error!"},
                          Case{" \t", kept, "Error: filePath is null"}, Case{std::nullopt, kept, "Error: filePath is null"},
                          Case{kept, " ", "Error: tempFilePath is null"}}) {
        EXPECT_EQ(Vision::Vrw7File(c.path, c.temp, today), c.result) << c.path.value_or("none");
    }
    fs::remove_all(dir);
}
