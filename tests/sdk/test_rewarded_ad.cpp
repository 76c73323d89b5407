// The rewarded-advert flow: the order, the settlement of the current order on code 100, and the
// reports of every failure.
#include "FlowFixture.h"

using namespace vell;
using RewardedAdTest = vell::test::FlowTest;
using vell::test::FakeServer;

// The two halves are linked by adOrderId: the order's answer stores it, and code 100 settles
// whatever number is stored. The order must therefore have finished before ReciveAdCode is called.
TEST_F(RewardedAdTest, OrderThenSettle) {
    test::FlowHelper* helper = Start();
    server.Answer("/adOrder", FakeServer::Data(R"({"orderId":"5001"})"));
    server.Answer("/adCallBack", FakeServer::Code(0));
    Run(R"(requestPlayAd('{"adId":"daily","note":"勇"}'))");
    Settle();
    // The server sends the order number as a text, "5001". It is kept as a number and goes out
    // again as one in "o".
    EXPECT_EQ(helper->adOrderId, 5001);
    EXPECT_TRUE(Reports().empty());  // a successful order tells the script nothing
    helper->ReciveAdCode(100);
    Settle();

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/adOrder");
    EXPECT_EQ(seen[0].contentType, "application/json");
    EXPECT_EQ(seen[0].json, R"({"adId":"daily","note":"勇"})");  // the script's text, unchanged
    EXPECT_EQ(seen[1].path, "/adCallBack");
    EXPECT_EQ(seen[1].json, R"({"packageId":22,"o":5001,"s":1})");
    // A settled order reports code 200, not the 100 that came in from the advert.
    EXPECT_EQ(Reports(), (std::vector<std::string>{R"(LuaReceiveAdCall={"code":200})"}));
    EXPECT_EQ(FlowLines(), (std::vector<std::string>{R"(order - JsData :{"adId":"daily","note":"勇"})",
                                                     "order - 订单号 .....", "order - code :0",
                                                     "PlayAdEnd - code :0"}));
}

TEST_F(RewardedAdTest, ResultCodes) {
    test::FlowHelper* helper = Start();
    helper->ReciveAdCode(2);  // not watched: told at once, nothing sent
    // No frames have run since the call, so the report is made inside it. Code 201 with empty data
    // stands for an advert that was not completed, while server failures put a text in "data".
    EXPECT_EQ(Reports(), (std::vector<std::string>{R"(LuaReceiveAdCall={"code":201,"data":""})"}));
    EXPECT_TRUE(server.seen().empty());
    helper->ReciveAdCode(100);  // before any order: order number 0
    Settle();
    // Code 100 is sent on even when no order was made; adOrderId then still has its starting
    // value.
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].json, R"({"packageId":22,"o":0,"s":1})");
}

// Both routes treat an answer alike. A failed transfer or a missing integer code reports the fixed
// text of its route, and a non-zero code reports "code N". An answer that cannot be read ends the
// routine with a logged error and tells the script nothing.
TEST_F(RewardedAdTest, Failures) {
    test::FlowHelper* helper = Start();
    struct Case {
        const char* name;
        const char* route;
        FakeServer::Reply reply;
        const char* report;  // nullptr: none
        std::vector<std::string> flowLines;
        // Rows that leave this out expect one warning. The 502 and the reset set it to 0: they
        // give the same report as an answer without a code, but that one also logs an error.
        size_t warnings = 1;  // the error line, or the routine's end; none for a failed transfer
    } cases[] = {
        {"order: an error status", "/adOrder", FakeServer::Status(502),
         R"({"code":201,"data":"\u5E7F\u544A\u83B7\u53D6\u5931\u8D25\uFF01"})", {"order - 广告获取失败！"}, 0},
        {"order: a non-zero code", "/adOrder", FakeServer::Code(4), R"({"code":201,"data":"code 4"})",
         {"order - 订单号 .....", "order - code :4", "order - code 4"}},
        {"order: garbage", "/adOrder", FakeServer::Body("{"), nullptr, {"order - 订单号 ....."}},
        {"order: an id that is not a number", "/adOrder", FakeServer::Data(R"({"orderId":"x1"})"), nullptr,
         {"order - 订单号 .....", "order - code :0"}},
        {"settle: a reset", "/adCallBack", FakeServer::Reset(),
         R"({"code":201,"data":"\u89C2\u770B\u5E7F\u544A\u5931\u8D25\uFF01"})", {"order - 观看广告失败！"}, 0},
        {"settle: a non-zero code", "/adCallBack", FakeServer::Code(3), R"({"code":201,"data":"code 3"})",
         {"PlayAdEnd - code :3", "order - code 3"}},
        {"settle: garbage", "/adCallBack", FakeServer::Body("ok"), nullptr, {}},
        // No integer "code": nothing says the server settled or took the order.
        {"settle: an answer without a code", "/adCallBack", FakeServer::Body(R"({"error":"maintenance"})"),
         R"({"code":201,"data":"\u89C2\u770B\u5E7F\u544A\u5931\u8D25\uFF01"})", {"order - 观看广告失败！"}},
        {"settle: a code that is a fraction", "/adCallBack", FakeServer::Body(R"({"code":0.5})"),
         R"({"code":201,"data":"\u89C2\u770B\u5E7F\u544A\u5931\u8D25\uFF01"})", {"order - 观看广告失败！"}},
        {"order: a code that is a boolean", "/adOrder", FakeServer::Body(R"({"code":false,"data":"x"})"),
         R"({"code":201,"data":"\u5E7F\u544A\u83B7\u53D6\u5931\u8D25\uFF01"})", {"order - 广告获取失败！"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each row, so that the check further down shows a failed order leaving the
        // earlier number alone.
        helper->adOrderId = 77;
        server.Answer(c.route, c.reply);
        if (std::string(c.route) == "/adOrder") Run("requestPlayAd('{}')");
        else helper->ReciveAdCode(100);
        Settle();
        std::vector<std::string> reports;
        if (c.report) reports.push_back(std::string("LuaReceiveAdCall=") + c.report);
        EXPECT_EQ(Reports(), reports);
        std::vector<std::string> flow = FlowLines();
        // The line with the script's request is written before the answer is known and is the same
        // in each order row, so the table leaves it out.
        if (std::string(c.route) == "/adOrder") flow.erase(flow.begin());  // the JsData line
        EXPECT_EQ(flow, c.flowLines);
        EXPECT_EQ(helper->adOrderId, 77);  // only a successful order answer replaces it
        EXPECT_EQ(warnings.size(), c.warnings);
        // The rows share one launcher; what is left in the logs or the report table would be
        // counted in the next row.
        lines.clear();
        warnings.clear();
        Run("reports = {}");
    }
}
