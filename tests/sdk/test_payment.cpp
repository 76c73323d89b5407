// The payment flow: the order request, the signed payment request handed to the SDK, the charge
// notification, and what scripts and the log see when the account server fails.
#include "FlowFixture.h"

#include <limits>

#include "util/Digest.h"
#include "vell/BuildSettings.h"

using namespace vell;
using PaymentTest = vell::test::FlowTest;
using vell::test::FakeServer;

namespace {

// The role id is larger than 32 bits and has to come through whole. The name outside ASCII and the
// "&" show where text is escaped and where it is not, and "ignored" must not reach the payment
// request.
const std::string kPurchase =
    R"({"productid":"gem.60","roleid":12345678901,"uid":"u-1","productname":"60 Gems","pricecode":4.99,)"
    R"("rolename":"勇者","rolelevel":7,"serverid":"s1","servername":"Server & One","_timestamp":1700000000,)"
    R"("buynum":2,"coinnum":60,"productdesc":"a bag","vipcode":"v3","ignored":true})";

// The secret follows the last entry directly, with no "&" between them. The entries are name=value
// pairs in alphabetical order of their names; a changed order gives a different digest.
std::string Signature(const std::string& entries) { return Md5Hex(entries + build::PayAppSecret); }

}  // namespace

TEST_F(PaymentTest, OrderThenSignedPaymentRequest) {
    test::FlowHelper* helper = Start();
    std::vector<std::string> paid;
    // The agent receives the finished payment text, so the test can read the request without
    // running the desktop plug-in's answer.
    helper->nativePayAgent = [&](const std::string& json) {
        paid.push_back(json);
        return true;
    };
    server.Answer("/order", FakeServer::Data(R"({"orderId":"A77"})"));
    Run("sdkCheckPay('" + kPurchase + "')");
    // This has to be fatal, since paid[0] is read below.
    ASSERT_TRUE(FramesUntil([&] { return !paid.empty(); }));

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/order");
    EXPECT_EQ(seen[0].contentType, "application/json");
    // The order names just the product, the role and the package. Price and quantity are not sent,
    // and the role id stays a number as it was in the purchase.
    EXPECT_EQ(seen[0].json, R"({"configId":"gem.60","rid":12345678901,"packageId":22})");

    // Values are signed as they are: the "&" in "Server & One" is not escaped although it also
    // separates entries. The price 4.99 is signed in its rounded form, 5.0.
    const std::string entries = std::string("extension=Vell&fuse_uid=u-1&game_app_key=") + build::PayAppKey +
                                "&game_code=KRAVLEN&order_id=A77&price=5.0&product_id=gem.60&product_name=60 Gems"
                                "&role_id=12345678901&role_level=7&role_name=勇者&server_code=s1"
                                "&server_name=Server & One&timestamp=1700000000";
    EXPECT_EQ(paid[0], R"({"orderid":"A77","productid":"gem.60","productname":"60 Gems","pricecode":"5.0",)"
                       R"("roleid":"12345678901","rolename":"\u52C7\u8005","rolelevel":7,"serverid":"s1",)"
                       R"("servername":"Server & One","extracode":"Vell","timestamp":1700000000,"signcode":")" +
                           Signature(entries) +
                           R"(","buynum":2,"coinnum":60,"productdesc":"a bag","vipcode":"v3"})");
    EXPECT_EQ(FlowLines(), (std::vector<std::string>{"order - 订单号 .....", "order - code :0"}));
    EXPECT_TRUE(Reports().empty());
}

// kivPay alone: what each purchase request signs and sends.
TEST_F(PaymentTest, PaymentRequestsForPurchases) {
    test::FlowHelper* helper = Start();
    std::string paid;
    // kivPay reaches the agent before it returns, so the loop below can compare right after each
    // call without running frames. Each payment overwrites the last.
    helper->nativePayAgent = [&](const std::string& json) {
        paid = json;
        return true;
    };
    const std::string key = build::PayAppKey;
    // The rows cover what may differ between signing and sending. A missing member still takes its
    // place, as empty text or 0, with 0.0 for the price. Digits in a text are read as numbers, so
    // " 12" gives level 12 and "6" gives the price 6.0. A quote in the product name is signed bare
    // and sent with a backslash.
    struct Case {
        const char* name;
        std::string purchase, orderId, entries, payment;  // payment: "%s" stands for the signature
    } cases[] = {
        {"nothing given: every entry still signed, in its place", "{}", "9",
         "extension=Vell&fuse_uid=&game_app_key=" + key +
             "&game_code=KRAVLEN&order_id=9&price=0.0&product_id=&product_name=&role_id=&role_level=0&role_name="
             "&server_code=&server_name=&timestamp=0",
         R"({"orderid":"9","productid":"","productname":"","pricecode":"0.0","roleid":"","rolename":"",)"
         R"("rolelevel":0,"serverid":"","servername":"","extracode":"Vell","timestamp":0,"signcode":"%s",)"
         R"("buynum":0,"coinnum":0,"productdesc":"","vipcode":""})"},
        {"digits in texts read as numbers", R"({"rolelevel":" 12","_timestamp":"-5","pricecode":"6","roleid":"r7"})",
         "o-1",
         "extension=Vell&fuse_uid=&game_app_key=" + key +
             "&game_code=KRAVLEN&order_id=o-1&price=6.0&product_id=&product_name=&role_id=r7&role_level=12"
             "&role_name=&server_code=&server_name=&timestamp=-5",
         R"({"orderid":"o-1","productid":"","productname":"","pricecode":"6.0","roleid":"r7","rolename":"",)"
         R"("rolelevel":12,"serverid":"","servername":"","extracode":"Vell","timestamp":-5,"signcode":"%s",)"
         R"("buynum":0,"coinnum":0,"productdesc":"","vipcode":""})"},
        {"values signed verbatim, sent escaped", R"({"productname":"a\"b=c&d","servername":"\n"})", "1",
         "extension=Vell&fuse_uid=&game_app_key=" + key +
             "&game_code=KRAVLEN&order_id=1&price=0.0&product_id=&product_name=a\"b=c&d&role_id=&role_level=0"
             "&role_name=&server_code=&server_name=\n&timestamp=0",
         R"({"orderid":"1","productid":"","productname":"a\"b=c&d","pricecode":"0.0","roleid":"","rolename":"",)"
         R"("rolelevel":0,"serverid":"","servername":"\n","extracode":"Vell","timestamp":0,"signcode":"%s",)"
         R"("buynum":0,"coinnum":0,"productdesc":"","vipcode":""})"},
    };
    for (const Case& c : cases) {
        helper->kivPay(c.purchase, c.orderId);
        std::string expected = c.payment;
        // The signature can only be computed from the row's entries, so it is put in here. A
        // payment text without the marker makes replace throw, because find then returns npos.
        expected.replace(expected.find("%s"), 2, Signature(c.entries));
        EXPECT_EQ(paid, expected) << c.name;
    }
    // Emptied first, so that a payment left over from the table cannot be taken for one made by
    // the bad purchases.
    paid.clear();
    // Each text breaks a different rule: broken JSON, a fraction for a level, a boolean for a
    // timestamp, a price beyond the largest float (about 3.4e38), a price that is no number, and
    // an array in place of the object. The error must come before the agent is called.
    for (const char* bad : {"{oops", R"({"rolelevel":7.5})", R"({"_timestamp":true})", R"({"pricecode":1e39})",
                            R"({"pricecode":"cheap"})", "[1]"})
        EXPECT_THROW(helper->kivPay(bad, "1"), json::JsonError) << bad;
    EXPECT_TRUE(paid.empty());
}

// One decimal, with halves rounded away from zero: 2.25 gives 2.3 and -1.25 gives -1.3. Rounding
// works on the short decimal form, not on the exact binary value: 0.35f is slightly below 0.35,
// yet gives 0.4. A result of zero carries no minus sign. 16777217 does not fit a float and is
// already 16777216 when it arrives.
TEST_F(PaymentTest, PriceText) {
    struct Case {
        float in;
        const char* out;
    } cases[] = {
        {6, "6.0"},       {12.34f, "12.3"},  {4.99f, "5.0"},   {0.35f, "0.4"},    {2.25f, "2.3"},
        {99.95f, "100.0"}, {9.96f, "10.0"},  {0, "0.0"},       {-0.04f, "0.0"},   {-0.0f, "0.0"},
        {-1.25f, "-1.3"},  {0.05f, "0.1"},   {0.04f, "0.0"},   {16777217.0f, "16777216.0"},
        {1e30f, "1000000000000000000000000000000.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(SdkHelper::PriceText(c.in), c.out) << c.in;
    // NaN and the infinities have no price text, so they raise an error before anything could be
    // signed with them.
    EXPECT_THROW(SdkHelper::PriceText(std::numeric_limits<float>::quiet_NaN()), json::JsonError);
    EXPECT_THROW(SdkHelper::PriceText(-std::numeric_limits<float>::infinity()), json::JsonError);
}

// The rows fall into groups. A failed transfer, or an answer without an integer code, reports the
// fixed failure text. A non-zero code reports "code N". An answer or data that cannot be read ends
// the routine with a logged error and no report to the script. Success without an order number
// reports the fixed text again, since no payment can be signed.
TEST_F(PaymentTest, OrderFailuresTellTheScript) {
    struct Case {
        const char* name;
        std::vector<FakeServer::Reply> replies;
        std::vector<std::string> reports;
        // These lines show how far the routine came. The first is missing when the answer counts
        // as a failed transfer, and the "code" line is missing when the JSON could not be read.
        std::vector<std::string> flowLines;
        // With nullptr no warning at all may be logged; otherwise the part must occur in exactly
        // one. The cut-off answer is 28 characters long, so its error points at column 29, just
        // past the end.
        const char* warning;  // a part of the error or exception logged, if any
    } cases[] = {
        {"an error status", {FakeServer::Status(500)}, {"LuaPayFailCall=订单号获取失败！"}, {"order - 订单号获取失败！"}, nullptr},
        {"a reset", {FakeServer::Reset()}, {"LuaPayFailCall=订单号获取失败！"}, {"order - 订单号获取失败！"}, nullptr},
        {"a non-zero code",
         {FakeServer::Code(7)},
         {"LuaPayFailCall=code 7"},
         {"order - 订单号 .....", "order - code :7", "order - code 7"},
         "code 7"},
        {"an answer that is not JSON",
         {FakeServer::Body("<html>")},
         {},
         {"order - 订单号 ....."},
         "the account server's answer to /order does not read"},
        {"data that does not decrypt",
         {FakeServer::Body(R"({"code":0,"data":"AAAA"})")},
         {},
         {"order - 订单号 .....", "order - code :0"},
         "the \"data\" of the account server's answer to /order does not decrypt"},
        {"data that is not JSON",
         {FakeServer::Data("order 5")},
         {},
         {"order - 订单号 .....", "order - code :0"},
         "is not JSON"},
        {"an answer cut off in a text: the error quotes none of it",
         {FakeServer::Body(R"({"code":0,"data":"SECRET-abc)")},
         {},
         {"order - 订单号 ....."},
         "does not read: invalid JSON at line 1, column 29: syntax error"},
        // Without an integer "code" nothing says the order was made: a failed transfer.
        {"an answer without a code",
         {FakeServer::Body(R"({"error":"maintenance"})")},
         {"LuaPayFailCall=订单号获取失败！"},
         {"order - 订单号获取失败！"},
         "the account server's answer to /order has no integer \"code\""},
        {"a code that is not an integer",
         {FakeServer::Body(R"({"code":"ok"})")},
         {"LuaPayFailCall=订单号获取失败！"},
         {"order - 订单号获取失败！"},
         "has no integer \"code\""},
        {"a null code", {FakeServer::Body(R"({"code":null})")}, {"LuaPayFailCall=订单号获取失败！"},
         {"order - 订单号获取失败！"}, "has no integer \"code\""},
        // Success without an order number: nothing to sign a payment with.
        {"no order number",
         {FakeServer::Data(R"({"other":1})")},
         {"LuaPayFailCall=订单号获取失败！"},
         {"order - 订单号 .....", "order - code :0", "order - 订单号获取失败！"},
         "has no \"orderId\""},
        {"no data at all",
         {FakeServer::Code(0)},
         {"LuaPayFailCall=订单号获取失败！"},
         {"order - 订单号 .....", "order - code :0", "order - 订单号获取失败！"},
         "has no \"orderId\""},
        {"an empty data",
         {FakeServer::Body(R"({"code":0,"data":""})")},
         {"LuaPayFailCall=订单号获取失败！"},
         {"order - 订单号 .....", "order - code :0", "order - 订单号获取失败！"},
         "has no \"orderId\""},
        {"an empty order number",
         {FakeServer::Data(R"({"orderId":""})")},
         {"LuaPayFailCall=订单号获取失败！"},
         {"order - 订单号 .....", "order - code :0", "order - 订单号获取失败！"},
         "has no \"orderId\""},
    };
    test::FlowHelper* helper = Start();
    bool paid = false;
    // The assignment is also the return value, so the agent notes the payment and accepts it in
    // one step. The flag is shared by all rows, as none of them may get as far as paying.
    helper->nativePayAgent = [&](const std::string&) { return paid = true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& r : c.replies) server.Answer("/order", r);
        Run("sdkCheckPay('{\"productid\":\"gem\",\"roleid\":\"1\"}')");
        // The transfer has to finish before the checks, or a report still on its way would be
        // missed here and counted in the next row.
        Settle();
        EXPECT_FALSE(paid);
        std::vector<std::string> expected;
        for (const auto& r : c.reports) expected.push_back(r);
        EXPECT_EQ(Reports(), expected);
        EXPECT_EQ(FlowLines(), c.flowLines);
        if (c.warning) EXPECT_EQ(Count(warnings, c.warning), 1);
        else EXPECT_TRUE(warnings.empty());
        // The cut-off row carries this word in its data, so an error that quoted the answer would
        // show up.
        EXPECT_EQ(Count(warnings, "SECRET"), 0);
        // All rows share one launcher, so both logs and the script's report table have to be
        // emptied between them.
        lines.clear();
        warnings.clear();
        Run("reports = {}");
    }
}

TEST_F(PaymentTest, NoAccountAddressIsAFailedTransfer) {
    test::FlowHelper* helper = Start();
    helper->accountUrl = "";
    Run("sdkCheckPay('{}')");
    // Two frames are enough because no request goes out.
    Frames(2);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"LuaPayFailCall=订单号获取失败！"}));
    // A charge has nothing to try again: the script hears of it at once.
    Run("reports = {}");
    helper->RecivePaySuccess(R"({"orderid":"A1"})");
    Frames(2);
    // The order gave the fixed failure text, while a charge passes on the actual reason. There are
    // no repeated attempts, which would take seconds and not two frames.
    EXPECT_EQ(Reports(), (std::vector<std::string>{"LuaPayFailCall=the account server address (definition "
                                                   "sAccountUrl) is not an http or https address"}));
    EXPECT_TRUE(server.seen().empty());
}

// The queued answers are used in order: A77 gets code 0, A78 gets code 3, and A79 gets the 503 and
// then the default answer. Three purchases therefore make four requests, and the one refused with
// code 3 is not sent again.
TEST_F(PaymentTest, ChargeNotification) {
    test::FlowHelper* helper = Start();
    server.Answer("/google/charge", FakeServer::Code(0));
    server.Answer("/google/charge", FakeServer::Code(3));
    server.Answer("/google/charge", FakeServer::Status(503));  // then the default answer, code 0
    // The packageId given here is replaced by the launcher's own 22 and keeps its place in the
    // text. The next purchase has none, so the member is added at the end.
    helper->RecivePaySuccess(R"({"orderid":"A77","packageId":5,"token":"secret-token"})");
    Settle();
    helper->RecivePaySuccess(R"({"orderid":"A78","token":"secret-token","note":"勇"})");
    Settle();
    helper->RecivePaySuccess(R"({"orderid":"A79"})");
    ASSERT_TRUE(FramesUntil([&] { return server.seen().size() == 4; }));  // tried again a few seconds on
    Settle();
    helper->RecivePaySuccess("[1]");  // not an object: nothing is sent
    helper->RecivePaySuccess(R"({"orderid":"A80","token":"secret-token)");  // cut off: neither
    Settle();

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].path, "/google/charge");
    EXPECT_EQ(seen[0].json, R"({"orderid":"A77","packageId":22,"token":"secret-token"})");
    EXPECT_EQ(seen[1].json, R"({"orderid":"A78","token":"secret-token","note":"\u52C7","packageId":22})");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"LuaPayFailCall=code 3"}));
    // The sizes are those of the text as sent, after packageId is set: the first purchase is 54
    // bytes as given and 55 with 22 in place of 5. A repeated attempt writes no second "json"
    // line.
    EXPECT_EQ(FlowLines(), (std::vector<std::string>{
                               "charge - json :(55 bytes)",
                               "charge - code :0",
                               "charge - json :(71 bytes)",
                               "charge - code :3",
                               "charge - codeerror :code 3",
                               "charge - json :(32 bytes)",
                               "charge - attempt 1 of 3 failed, trying again :HTTP/1.1 503 Service Unavailable",
                               "charge - code :0",
                           }));
    // A repeated attempt sends the same text again.
    EXPECT_EQ(seen[3].json, seen[2].json);
    EXPECT_EQ(Count(warnings, "code 3"), 1);
    EXPECT_EQ(Count(warnings, "not a JSON object"), 1);
    // The cut-off text is 38 characters long, so the error points just past its end.
    EXPECT_EQ(Count(warnings, "invalid JSON at line 1, column 39: syntax error"), 1);
    // The token must not appear in either log, not even through the errors for texts that could
    // not be read.
    for (const auto& l : lines) EXPECT_EQ(l.find("secret-token"), std::string::npos) << l;
    for (const auto& l : warnings) EXPECT_EQ(l.find("secret-token"), std::string::npos) << l;
}

// A purchase the server never recorded must not look paid: after the last failed attempt the
// script hears the transfer's error.
// A charge answer that is not JSON at all (a proxy's page) records no purchase: tried again, then
// the script is told, as for a failed transfer.
TEST_F(PaymentTest, ChargeAnswersThatDoNotReadAreFailedAttempts) {
    test::FlowHelper* helper = Start();
    // One answer for each of the three attempts. With fewer, a later attempt would get the default
    // code 0 and count as recorded.
    for (int i = 0; i < 3; ++i) server.Answer("/google/charge", FakeServer::Body("<html>gateway</html>"));
    helper->RecivePaySuccess(R"({"orderid":"A82"})");
    // The report comes after the last attempt, and the pauses between attempts last seconds, so
    // this waits for the report and not for a fixed number of frames.
    ASSERT_TRUE(FramesUntil([&] { return !Reports().empty(); }));
    EXPECT_EQ(server.seen().size(), 3u);
    const std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    // rfind from position 0 tests for a prefix; the parser's own wording after it is left open.
    EXPECT_EQ(reports[0].rfind("LuaPayFailCall=the account server's answer to /google/charge does not read", 0), 0u)
        << reports[0];
    EXPECT_EQ(reports[0].find("gateway"), std::string::npos) << "the body is never quoted";
}

// Each attempt fails in a different way, so the report shows which error is passed on: the last
// one, the 502. The success queued behind them would be used up by a fourth attempt.
TEST_F(PaymentTest, ChargeFailingEveryAttemptTellsTheScript) {
    test::FlowHelper* helper = Start();
    server.Answer("/google/charge", FakeServer::Reset());
    server.Answer("/google/charge", FakeServer::Body(R"({"error":"maintenance"})"));
    server.Answer("/google/charge", FakeServer::Status(502));
    server.Answer("/google/charge", FakeServer::Code(0));  // never asked for
    helper->RecivePaySuccess(R"({"orderid":"A81"})");
    ASSERT_TRUE(FramesUntil([&] { return !Reports().empty(); }));
    Frames(600);  // ten seconds more: no fourth attempt

    EXPECT_EQ(server.seen().size(), 3u);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"LuaPayFailCall=HTTP/1.1 502 Bad Gateway"}));
    const std::vector<std::string> flow = FlowLines();
    ASSERT_EQ(flow.size(), 4u);
    // Only the prefix is compared, because the text for a reset connection comes from the
    // transport.
    EXPECT_EQ(flow[1].rfind("charge - attempt 1 of 3 failed, trying again :", 0), 0u) << flow[1];
    EXPECT_EQ(flow[2], "charge - attempt 2 of 3 failed, trying again :the account server's answer to "
                       "/google/charge has no integer \"code\"");
    EXPECT_EQ(flow[3], "charge - error :HTTP/1.1 502 Bad Gateway");
}
