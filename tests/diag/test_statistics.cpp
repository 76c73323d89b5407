// Usage statistics, read back by a loopback account server that decrypts each record.
#include <gtest/gtest.h>
#include <httplib.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "crypto/LoginAES.h"
#include "core/AppMgr.h"
#include "core/StartupSteps.h"
#include "diag/UserStatisticMgr.h"
#include "engine/Device.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "script/Lua.h"
#include "script/LuaMgr.h"
#include "support/ServerThread.h"
#include "support/ShellTest.h"
#include "util/Json.h"

using namespace vell;
using M = UserStatisticMgr;

namespace {

class StatisticsTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        server.set_keep_alive_max_count(1);
        server.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            received.emplace_back(req.path, LoginAES::AESDecrypt(req.body));
            res.set_content(R"({"code":0})", "application/json");
        });
        port = http.Start(server);
        test::TempApp::Write(app.resources() / "Definition",
                             "sAccountUrl:http://127.0.0.1:" + std::to_string(port) + "\r\n");
        engine::Loop::Get().Reset();
        engine::Loop::Get().UseManualClock(0.1);
        engine::Log::SetMainThread();
        logId = engine::Log::Subscribe([this](const std::string& text, const std::string&, engine::LogType type) {
            logs.emplace_back(type, text);
        });
        M::SkipErrEvent = M::SkipEvent = M::SkipAppForce = M::SkipLoading = true;
        M::OnlyGame.reset();
        M::AppForceTiming = 0;
        AppMgr::Inst();
    }
    void TearDown() override {
        engine::Log::Unsubscribe(logId);
        http.Stop();
        engine::Loop::Get().Reset();
        ShellTest::TearDown();
    }

    // Frames until `count` records arrived (or `frames` passed), then a few more for strays.
    std::vector<std::pair<std::string, std::string>> Received(size_t count, int frames = 2000) {
        for (int i = 0; i < frames; ++i) {
            {
                std::lock_guard lock(mutex);
                if (received.size() >= count) break;
            }
            engine::Loop::Get().Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int i = 0; i < 20; ++i) engine::Loop::Get().Frame();
        std::lock_guard lock(mutex);
        return std::exchange(received, {});
    }

    httplib::Server server;
    test::ServerThread http;
    int port = 0;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> received;
    int logId = 0;
    std::vector<std::pair<engine::LogType, std::string>> logs;
};

}  // namespace

// With the switches as they start, the start-up step of the release launch component and every
// report send nothing and log nothing.
TEST_F(StatisticsTest, SwitchesAsInitialisedSendNothing) {
    startup::InitStatistics();
    EXPECT_EQ(M::AppForceTiming, 1);
    M* m = M::Inst();
    m->LoadingBegin(1);
    m->EventNotify(3);
    m->ErrorNotify(4, "text");
    startup::ForwardAppPause(true);
    EXPECT_TRUE(Received(1, 200).empty());
    EXPECT_TRUE(logs.empty());
    EXPECT_FALSE(M::OnlyGame.has_value());
}

TEST_F(StatisticsTest, RecordsReachTheirRoutes) {
    M::SkipErrEvent = M::SkipEvent = M::SkipAppForce = M::SkipLoading = false;
    M* m = M::Inst();
    m->EventNotify(300);  // before the start report: "only" is empty
    m->AppStartBegin();
    ASSERT_TRUE(M::OnlyGame.has_value());
    const std::string only = *M::OnlyGame;
    EXPECT_EQ(only.size(), 32u);
    m->EventNotify(300);
    m->ErrorNotify(7, "bad \xFF byte");
    M::AppForceTiming = 4;
    m->AppForce(true);  // not a timing code that reports
    M::AppForceTiming = 255;
    m->AppForce(true);
    auto got = Received(5);
    ASSERT_EQ(got.size(), 5u);
    const std::string dev = engine::SystemInfo::deviceUniqueIdentifier();
    M::AppStartParam start = M::DeviceValues();
    start.only = only;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/event", R"({"devId":")" + dev + R"(","only":"","eventId":44})"},
        {"/appStartUp", M::ToJson(start)},
        {"/event", R"({"devId":")" + dev + R"(","only":")" + only + R"(","eventId":44})"},
        {"/errevent", R"({"devId":")" + dev + R"(","only":")" + only + R"(","errId":7,"content":"bad \uFFFD byte"})"},
        {"/appforce", R"({"devId":")" + dev + R"(","only":")" + only + R"(","timing":255,"back":true})"},
    };
    // Each report is a request of its own: they may arrive in any order.
    for (const auto& e : expected) EXPECT_NE(std::find(got.begin(), got.end(), e), got.end()) << e.first << " " << e.second;
    EXPECT_NE(M::ToJson(start).find(R"("cv":")"), std::string::npos);
}

TEST_F(StatisticsTest, LoadingPhaseIsTimedWithOneSalt) {
    M::SkipLoading = false;
    M* m = M::Inst();
    m->LoadingEnd(7);  // nothing began: a line, no report
    m->LoadingBegin(2);
    for (int i = 0; i < 15; ++i) engine::Loop::Get().Frame();  // 1.5 s of the manual clock
    m->LoadingEnd(2);
    m->LoadingEnd(2);  // ended already: nothing more
    auto got = Received(2);
    ASSERT_EQ(got.size(), 2u);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got[0].first, "/loadingEnd");
    EXPECT_EQ(got[1].first, "/loadingStart");
    auto end = json::Parse(got[0].second), begin = json::Parse(got[1].second);
    EXPECT_EQ(begin["salt"], end["salt"]);
    EXPECT_EQ(json::ReadText(begin, "salt").size(), 32u);
    EXPECT_EQ(begin["loadTime"], 0);
    EXPECT_NEAR(end["loadTime"].get<int>(), 1500, 1);
    EXPECT_EQ(end["loadType"], 2);
    std::vector<std::string> lines;
    for (auto& [type, text] : logs)
        if (text.starts_with("UserStatistic-")) lines.push_back(text);
    EXPECT_EQ(lines, (std::vector<std::string>{"UserStatistic-loading_end_type_7", "UserStatistic-loading_begin_type_2",
                                               "UserStatistic-loading_end_type_2", "UserStatistic-loading_end_type_2"}));
}

// Without a web address no request is made (the web client would read a local file instead).
TEST_F(StatisticsTest, NoAccountAddressMakesNoRequest) {
    test::TempApp::Write(app.resources() / "Definition", "sAccountUrl:\r\n");
    ResetShell();
    AppMgr::Inst();
    M::SkipEvent = false;
    M::Inst()->EventNotify(1);
    Received(1, 200);
    bool logged = false;
    for (auto& [type, text] : logs) logged |= type == engine::LogType::Error && text == "链接失败 : ";
    EXPECT_TRUE(logged);
}

// Scripts see the service, its switches and the records; "OnlyGame" is nil before a start report.
TEST_F(StatisticsTest, ScriptsSeeTheSwitchesAndTheRecords) {
    lua_State* L = LuaMgr::Inst().luaEnv();
    const char* script = R"(
        local M = Vell.UserStatisticMgr
        assert(M.OnlyGame == nil and M.SkipLoading == true and M.AppForceTiming == 0)
        M.SkipEvent = false
        local p = Vell.UserStatisticMgr.EventParam()
        p.eventId = 9
        return tostring(M.SkipEvent) .. ' ' .. p.eventId .. ' ' .. M.Inst.EventUrl
    )";
    LoadChunk(L, script, "stats.lua");
    PCall(L, 0, 1);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), "false 9 http://127.0.0.1:" + std::to_string(port) + "/event");
    lua_pop(L, 1);
    EXPECT_FALSE(M::SkipEvent);
}
