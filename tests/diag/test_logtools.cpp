// Log files: location and names, the message filter, the line format, threads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/StartupSteps.h"
#include "diag/LogTools.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Store.h"
#include "support/TempApp.h"

using namespace vell;
namespace fs = std::filesystem;
using engine::LogType;

namespace {

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::tm MakeTm(int year, int month, int day, int hour, int min, int sec) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

const std::string kBom = "\xEF\xBB\xBF";
const std::string kStamp = " --3/7/2024 2:05:09 PM\r\n";

class LogToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::SetStderr(false);
        engine::Log::SetMainThread();
        engine::Loop::Get().Reset();
        engine::Loop::Get().UseManualClock();
        LogTools::platform = LogTools::Platform::Other;
        LogTools::localNow = [] { return MakeTm(2024, 3, 7, 14, 5, 9); };
    }
    void TearDown() override {
        LogTools::StopLog();
        LogTools::customMsgReceived = nullptr;
        LogTools::useError = true;
        LogTools::useAssert = false;
        LogTools::useWarning = false;
        LogTools::useLog = true;
        LogTools::useException = true;
        LogTools::localNow = nullptr;
        engine::PlayerPrefs::Close();
        engine::Loop::Get().Reset();
    }

    fs::path LogFolder() const { return app.root() / "Log"; }
    fs::path DayFile() const { return LogFolder() / "2024-3-7" / "Log.txt"; }

    test::TempApp app;
};

}  // namespace

TEST_F(LogToolsTest, LogDirFollowsThePlatform) {
    LogTools::platform = LogTools::Platform::Other;
    EXPECT_EQ(LogTools::LOG_DIR(), engine::Application::dataPath() + "/../");
    LogTools::platform = LogTools::Platform::Android;
    EXPECT_EQ(LogTools::LOG_DIR(), engine::Application::temporaryCachePath() + "/");
    LogTools::platform = LogTools::Platform::IOS;
    EXPECT_EQ(LogTools::LOG_DIR(), engine::Application::persistentDataPath() + "/");
}

TEST_F(LogToolsTest, WithoutTheFolderNothingRunsOrIsWritten) {
    LogTools::StartLog();
    EXPECT_FALSE(LogTools::IsEnableLog());
    LogTools::Log("direct");
    engine::Log::Error("through the engine");
    EXPECT_FALSE(fs::exists(LogFolder()));
}

TEST_F(LogToolsTest, LinesAreWrittenByteForByte) {
    LogTools::EnableLog(true);
    ASSERT_TRUE(LogTools::IsEnableLog());
    EXPECT_TRUE(fs::is_directory(LogFolder()));
    EXPECT_EQ(LogTools::useLogFolderPath, LogTools::LOG_DIR() + "Log");
    EXPECT_EQ(LogTools::useLogFilePath, "Log.txt");

    LogTools::Log("first");
    engine::Log::Write(LogType::Error, "bad thing", "at here");
    LogTools::Log("\xE4\xB8\xAD");  // UTF-8 passes through untouched
    EXPECT_EQ(ReadFile(DayFile()), kBom + "first" + kStamp + "[Error]:bad thing" + kStamp + "at here" +
                                       kStamp + "\xE4\xB8\xAD" + kStamp);

    // A later run appends to the same day's file without a second byte-order mark.
    LogTools::StopLog();
    LogTools::StartLog();
    LogTools::Log("again");
    std::string text = ReadFile(DayFile());
    EXPECT_EQ(text.rfind(kBom), 0u);
    EXPECT_TRUE(text.ends_with(kStamp + "again" + kStamp));

    // Another day goes to its own folder and file.
    LogTools::localNow = [] { return MakeTm(2025, 12, 31, 0, 0, 0); };
    LogTools::Log("new year");
    EXPECT_EQ(ReadFile(LogFolder() / "2025-12-31" / "Log.txt"),
              kBom + "new year --12/31/2025 12:00:00 AM\r\n");
}

TEST_F(LogToolsTest, DateAndTimeTexts) {
    struct Case {
        std::tm t;
        const char* day;
        const char* stamp;
    } cases[] = {
        {MakeTm(2024, 3, 7, 14, 5, 9), "2024-3-7", "3/7/2024 2:05:09 PM"},
        {MakeTm(2024, 1, 5, 0, 0, 0), "2024-1-5", "1/5/2024 12:00:00 AM"},
        {MakeTm(2024, 11, 30, 12, 0, 1), "2024-11-30", "11/30/2024 12:00:01 PM"},
        {MakeTm(2024, 12, 31, 23, 59, 59), "2024-12-31", "12/31/2024 11:59:59 PM"},
        {MakeTm(2024, 6, 15, 11, 30, 0), "2024-6-15", "6/15/2024 11:30:00 AM"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogTools::DayFolderName(c.t), c.day);
        EXPECT_EQ(LogTools::DateTimeText(c.t), c.stamp);
    }
}

TEST_F(LogToolsTest, FilterFollowsSwitchesAndSettingsFile) {
    struct Case {
        const char* setting;  // Setting.txt's text, or nullptr for no file
        bool useWarning;
        bool useError;
        LogType type;
        bool written;
    } cases[] = {
        {nullptr, false, true, LogType::Error, true},
        {nullptr, false, true, LogType::Log, true},
        {nullptr, false, true, LogType::Exception, true},
        {nullptr, false, true, LogType::Warning, false},
        {nullptr, false, true, LogType::Assert, false},
        {nullptr, true, true, LogType::Warning, true},
        {"x _useAssert y", false, true, LogType::Warning, false},
        {"x _useAssert y", false, true, LogType::Assert, true},
        {"_useWarning", false, true, LogType::Warning, true},
        {nullptr, false, false, LogType::Error, false},
        {"_useError", false, false, LogType::Error, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "(no file)") + " kind " +
                     engine::LogTypeName(c.type));
        fs::create_directories(LogFolder());
        if (c.setting) test::TempApp::Write(LogFolder() / "Setting.txt", c.setting);
        LogTools::useWarning = c.useWarning;
        LogTools::useError = c.useError;
        LogTools::EnableLog(true);
        engine::Log::Write(c.type, "message");
        EXPECT_EQ(fs::exists(DayFile()), c.written);
        if (c.written) {
            EXPECT_EQ(ReadFile(DayFile()),
                      kBom + "[" + engine::LogTypeName(c.type) + "]:message" + kStamp + kStamp);
        }
        LogTools::StopLog();
        fs::remove_all(LogFolder());
    }
}

TEST_F(LogToolsTest, SettingsFileOnlySwitchesKindsOn) {
    fs::create_directories(LogFolder());
    test::TempApp::Write(LogFolder() / "Setting.txt", "_useWarning");
    LogTools::EnableLog(true);
    LogTools::StopLog();
    // The name is gone from the file: the switch it set stays on.
    test::TempApp::Write(LogFolder() / "Setting.txt", "_useAssert");
    LogTools::StartLog();
    engine::Log::Warning("still written");
    engine::Log::Assert("now written too");
    const std::string text = ReadFile(DayFile());
    EXPECT_NE(text.find("[Warning]:still written"), std::string::npos) << text;
    EXPECT_NE(text.find("[Assert]:now written too"), std::string::npos) << text;
}

TEST_F(LogToolsTest, CallbackTakesMessagesInsteadOfTheFile) {
    struct Got {
        std::string text, stack;
        LogType type;
    };
    std::vector<Got> got;
    LogTools::customMsgReceived = [&](const std::string& text, const std::string& stack, LogType type) {
        got.push_back({text, stack, type});
        engine::Log::Error("from inside the callback");  // must not feed the callback again
    };
    LogTools::EnableLog(true);
    engine::Log::Warning("filtered out");
    engine::Log::Write(LogType::Exception, "boom", "trace");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "boom");
    EXPECT_EQ(got[0].stack, "trace");
    EXPECT_EQ(got[0].type, LogType::Exception);
    EXPECT_FALSE(fs::exists(LogFolder() / "2024-3-7"));
}

TEST_F(LogToolsTest, StoredNamesAndTheirBlankRules) {
    using engine::PlayerPrefs;
    EXPECT_EQ(LogTools::LogFileName(), "Log.txt");
    EXPECT_EQ(LogTools::LogFolderName(), "Log");

    LogTools::SetLogFileName("Mine.txt");
    EXPECT_EQ(PlayerPrefs::GetString(LogTools::logNamekey), "Mine.txt");
    EXPECT_EQ(LogTools::useLogFilePath, "Mine.txt");
    LogTools::SetLogFolderName("Logs2");
    EXPECT_EQ(LogTools::useLogFolderPath, LogTools::LOG_DIR() + "Logs2");

    // Saved: a new run reads them back.
    PlayerPrefs::Reopen();
    EXPECT_EQ(LogTools::LogFileName(), "Mine.txt");
    EXPECT_EQ(LogTools::LogFolderName(), "Logs2");
    LogTools::EnableLog(true);
    LogTools::Log("x");
    EXPECT_TRUE(fs::exists(app.root() / "Logs2" / "2024-3-7" / "Mine.txt"));
    LogTools::StopLog();

    // The default or a blank text deletes the key.
    for (const char* v : {"Log.txt", "", "   "}) {
        LogTools::SetLogFileName("Other.txt");
        LogTools::SetLogFileName(v);
        EXPECT_FALSE(PlayerPrefs::HasKey(LogTools::logNamekey)) << "'" << v << "'";
        EXPECT_EQ(LogTools::LogFileName(), "Log.txt");
        EXPECT_EQ(LogTools::useLogFilePath, "Log.txt");
    }

    // Names that would leave the log folder count as blank, whether set or found stored.
    for (const char* v : {"../up", "a/b", "a\\b", "..", "."}) {
        LogTools::SetLogFolderName(v);
        EXPECT_FALSE(PlayerPrefs::HasKey(LogTools::logFolderkey)) << v;
        EXPECT_EQ(LogTools::useLogFolderPath, LogTools::LOG_DIR() + "Log");
        PlayerPrefs::SetString(LogTools::logNamekey, v);
        EXPECT_EQ(LogTools::LogFileName(), "Log.txt") << v;
        EXPECT_FALSE(PlayerPrefs::HasKey(LogTools::logNamekey)) << v;
    }
    PlayerPrefs::SetString(LogTools::logFolderkey, " \t");
    EXPECT_EQ(LogTools::LogFolderName(), "Log");
    EXPECT_FALSE(PlayerPrefs::HasKey(LogTools::logFolderkey));
    // Log lines must not go into the settings file.
    LogTools::SetLogFileName("Setting.txt");
    EXPECT_FALSE(PlayerPrefs::HasKey(LogTools::logNamekey));
    EXPECT_EQ(LogTools::useLogFilePath, "Log.txt");
    PlayerPrefs::SetString(LogTools::logNamekey, "Setting.txt");
    EXPECT_EQ(LogTools::LogFileName(), "Log.txt");
    EXPECT_FALSE(PlayerPrefs::HasKey(LogTools::logNamekey));
    LogTools::SetLogFolderName("Setting.txt");  // a folder may have that name
    EXPECT_EQ(LogTools::LogFolderName(), "Setting.txt");

    LogTools::SetLogFolderName("Keep");
    LogTools::SetLogFileName("keep.txt");
    LogTools::Reset();
    EXPECT_FALSE(PlayerPrefs::HasKey(LogTools::logFolderkey));
    EXPECT_FALSE(PlayerPrefs::HasKey(LogTools::logNamekey));
    EXPECT_EQ(LogTools::useLogFolderPath, LogTools::LOG_DIR() + "Log");
    EXPECT_EQ(LogTools::useLogFilePath, "Log.txt");
}

TEST_F(LogToolsTest, FolderNameTheFileSystemRefusesGivesWayToTheDefault) {
    std::vector<std::string> warnings;
    int id = engine::Log::Subscribe([&](const std::string& t, const std::string&, LogType k) {
        if (k == LogType::Warning) warnings.push_back(t);
    });
    const std::string tooLong(300, 'n');  // above any file system's name limit
    LogTools::SetLogFolderName(tooLong);
    ASSERT_TRUE(engine::PlayerPrefs::HasKey(LogTools::logFolderkey));
    EXPECT_NO_THROW(LogTools::EnableLog(true));
    engine::Log::Unsubscribe(id);
    EXPECT_TRUE(LogTools::IsEnableLog());
    EXPECT_EQ(LogTools::useLogFolderPath, LogTools::LOG_DIR() + "Log");
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(LogTools::logFolderkey));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("cannot create the log folder"), std::string::npos) << warnings[0];
    engine::Log::Error("logged");
    EXPECT_NE(ReadFile(DayFile()).find("[Error]:logged"), std::string::npos);
}

TEST_F(LogToolsTest, StopAndDestroy) {
    LogTools::EnableLog(true);
    LogTools::StopLog();
    EXPECT_FALSE(LogTools::IsEnableLog());
    engine::Log::Error("after stop");
    LogTools::Log("after stop");
    EXPECT_FALSE(fs::exists(LogFolder() / "2024-3-7"));

    // An empty folder goes away.
    LogTools::StartLog();
    LogTools::DestroyLog();
    EXPECT_FALSE(LogTools::IsEnableLog());
    EXPECT_FALSE(fs::exists(LogFolder()));
    LogTools::DestroyLog();  // nothing left to do

    // A folder with day folders stays, the call fails, and logging has stopped.
    LogTools::EnableLog(true);
    LogTools::Log("kept");
    EXPECT_THROW(LogTools::DestroyLog(), fs::filesystem_error);
    EXPECT_FALSE(LogTools::IsEnableLog());
    EXPECT_TRUE(fs::exists(DayFile()));
}

TEST_F(LogToolsTest, WriteFailuresReachTheCaller) {
    LogTools::EnableLog(true);
    test::TempApp::Write(LogFolder() / "2024-3-7", "a file where the day folder belongs");
    EXPECT_ANY_THROW(LogTools::Log("x"));
    // Through the engine the failure stays inside the engine's logging.
    EXPECT_NO_THROW(engine::Log::Error("y"));
}

TEST_F(LogToolsTest, OtherThreadsLeaveOnlyWholeLines) {
    LogTools::EnableLog(true);
    constexpr int kThreads = 8, kLines = 500;
    std::latch go(kThreads);  // all start together, racing for the new file
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &go] {
            go.arrive_and_wait();
            for (int i = 0; i < kLines; ++i)
                LogTools::Log("thread " + std::to_string(t) + " line " + std::to_string(i) +
                              std::string(40, 'x'));
        });
    }
    for (auto& th : threads) th.join();

    std::string text = ReadFile(DayFile());
    ASSERT_EQ(text.rfind(kBom, 0), 0u);
    ASSERT_EQ(text.find(kBom, 1), std::string::npos);
    std::set<std::string> seen;
    size_t pos = kBom.size();
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(pos, end + 2 - pos);
        ASSERT_TRUE(line.ends_with(std::string(40, 'x') + kStamp)) << line;
        ASSERT_EQ(line.rfind("thread ", 0), 0u) << line;
        seen.insert(line);
        pos = end + 2;
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(LogToolsTest, EngineMessagesFromOtherThreadsArriveWithTheFrame) {
    LogTools::EnableLog(true);
    std::thread([] { engine::Log::Info("from a worker"); }).join();
    EXPECT_FALSE(fs::exists(DayFile()));
    engine::Loop::Get().Frame();
    EXPECT_EQ(ReadFile(DayFile()), kBom + "[Log]:from a worker" + kStamp + kStamp);
}

TEST_F(LogToolsTest, StartUpCreatesTheFolderThenStarts) {
    startup::PrepareLog();
    EXPECT_TRUE(fs::is_directory(LogFolder()));
    EXPECT_FALSE(LogTools::IsEnableLog());
    startup::StartLog();
    EXPECT_TRUE(LogTools::IsEnableLog());
}
