// The development account server's routes, faults and journal, without HTTP.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "AccountService.h"
#include "crypto/LoginAES.h"
#include "util/Digest.h"
#include "util/Json.h"
#include "vell/BuildSettings.h"

using namespace vell;
using vell::app::AccountFaultsError;
using vell::app::AccountService;

namespace {

AccountService::Answer Post(AccountService& s, const std::string& route, const std::string& json) {
    return s.Handle(route, "", LoginAES::AESEncrypt(json));
}

int Code(const AccountService::Answer& a) { return json::ReadInt32(json::Parse(a.body), "code"); }
std::string Data(const AccountService::Answer& a) { return LoginAES::AESDecrypt(json::ReadText(json::Parse(a.body), "data")); }

// A moderation request for `toCheck` signed with `sig`, its query ending with `queryTail`.
AccountService::Answer Check(AccountService& s, const std::string& toCheck, const std::string& sig,
                             const std::string& queryTail = "&byPinyin=true", const std::string& app = "qorpa") {
    const json::Value body = {{"toCheck", toCheck}, {"app", app}, {"sig", sig}};
    std::string query = "toCheck=" + toCheck + "&app=" + app + "&sig=" + sig + queryTail;
    return s.Handle("/test/matchService.do", query, json::Write(body, json::Escape::Utf8));
}

std::string Sig(const std::string& toCheck) { return Md5Hex(std::string(build::ModerationKey) + toCheck); }

}  // namespace

TEST(AccountService, OrdersAreChargedAndSettledOnce) {
    AccountService s({}, {}, nullptr);
    const auto order = Post(s, "/order", R"({"configId":"gem","rid":1,"packageId":22})");
    EXPECT_EQ(order.status, 200);
    EXPECT_EQ(Data(order), R"({"orderId":"O1001"})");
    EXPECT_EQ(Data(Post(s, "/order", "{}")), R"({"orderId":"O1002"})");
    EXPECT_EQ(Code(Post(s, "/google/charge", R"({"orderid":"O1001","token":"t","packageId":22})")), 0);
    EXPECT_EQ(Code(Post(s, "/google/charge", R"({"orderid":"O1001","packageId":22})")), 3);
    EXPECT_EQ(Code(Post(s, "/google/charge", R"({"orderid":"O9","packageId":22})")), 2);

    EXPECT_EQ(Data(Post(s, "/adOrder", R"({"adId":"x"})")), R"({"orderId":5001})");
    EXPECT_EQ(Code(Post(s, "/adCallBack", R"({"packageId":22,"o":0,"s":1})")), 2);
    EXPECT_EQ(Code(Post(s, "/adCallBack", R"({"packageId":22,"o":5001,"s":1})")), 0);
    EXPECT_EQ(Code(Post(s, "/adCallBack", R"({"packageId":22,"o":5001,"s":1})")), 3);

    for (const char* route : {"/appStartUp", "/loadingStart", "/loadingEnd", "/event", "/appforce", "/errevent"})
        EXPECT_EQ(Post(s, route, R"({"devId":"d"})").body, R"({"code":0})") << route;

    // Requests that do not read.
    EXPECT_EQ(Code(Post(s, "/order", "not json")), 1);
    EXPECT_EQ(Code(Post(s, "/adCallBack", R"({"o":"x"})")), 1);
    const auto undecryptable = s.Handle("/order", "", "plain text");
    EXPECT_EQ(undecryptable.status, 400);
    EXPECT_NE(undecryptable.note.find("does not decrypt with the login key"), std::string::npos);
    EXPECT_EQ(s.Handle("/nowhere", "", "").status, 404);
}

TEST(AccountService, TextChecks) {
    AccountService s(AccountService::ReadWords("# comment\n  Cheap-Gold \n\n外挂\r\n"), {}, nullptr);
    EXPECT_EQ(Data(Post(s, "/st/checkText", R"({"toCheck":"hello"})")), R"({"pass":true,"hits":[]})");
    EXPECT_EQ(Data(Post(s, "/st/checkText", R"({"toCheck":"CHEAP-GOLD and 外挂"})")),
              R"({"pass":false,"hits":["cheap-gold","\u5916\u6302"]})");

    EXPECT_EQ(Check(s, "hello", Sig("hello")).body, "{}");
    EXPECT_EQ(Check(s, "cheap-gold", Sig("cheap-gold")).body, R"({"hits":["cheap-gold"]})");
    struct Refusal {
        const char* name;
        AccountService::Answer answer;
        int status;
        const char* note;
    } refusals[] = {
        {"a wrong signature", Check(s, "hello", Sig("other")), 403, "\"sig\" does not match"},
        {"another application", Check(s, "hello", Sig("hello"), "&byPinyin=true", "other"), 403, "\"app\""},
        {"no byPinyin", Check(s, "hello", Sig("hello"), ""), 400, "byPinyin=true"},
        {"query and body apart", Check(s, "hello", Sig("hello"), "&extra=1&byPinyin=true"), 400, "do not agree"},
        {"a bad escape", s.Handle("/test/matchService.do", "toCheck=%G1&byPinyin=true", "{}"), 400, "query"},
        {"a body that is not JSON", s.Handle("/test/matchService.do", "byPinyin=true", "{"), 400, "body"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(r.answer.status, r.status) << r.name;
        EXPECT_NE(r.answer.note.find(r.note), std::string::npos) << r.name << ": " << r.answer.note;
    }
}

TEST(AccountService, FaultsComeFirstThenTheNormalAnswers) {
    const auto faults = AccountService::ReadFaults(
        "# route fault\n/order status 503\n/order code 7\n\n/order garbage\n/order undecryptable\n/order reset\n"
        "/test/matchService.do code 4\n",
        "faults.txt");
    std::ostringstream journal;
    AccountService s({}, faults, &journal);
    const std::string order = R"({"configId":"gem","rid":1,"packageId":22})";
    EXPECT_EQ(Post(s, "/order", order).status, 503);
    EXPECT_EQ(Post(s, "/order", order).body, R"({"code":7})");
    EXPECT_THROW(json::Parse(Post(s, "/order", order).body), json::JsonError);
    const auto undecryptable = Post(s, "/order", order);
    EXPECT_EQ(Code(undecryptable), 0);
    EXPECT_ANY_THROW(Data(undecryptable));
    EXPECT_TRUE(Post(s, "/order", order).reset);
    EXPECT_EQ(Data(Post(s, "/order", order)), R"({"orderId":"O1001"})");  // faults never made an order
    EXPECT_EQ(Check(s, "t", Sig("t")).body, R"({"code":4})");
    EXPECT_EQ(Check(s, "t", Sig("t")).body, "{}");

    // One line per request, as the server read it.
    std::istringstream lines(journal.str());
    std::string line, last;
    int n = 0;
    while (std::getline(lines, line)) {
        ++n;
        if (n <= 6) {
            EXPECT_EQ(line, R"({"route":"/order","request":)" + order + "}");
        }
        last = line;
    }
    EXPECT_EQ(n, 8);
    EXPECT_EQ(last, R"({"route":"/test/matchService.do","query":[["toCheck","t"],["app","qorpa"],["sig",")" + Sig("t") +
                        R"("],["byPinyin","true"]],"request":{"toCheck":"t","app":"qorpa","sig":")" + Sig("t") + R"("}})");
}

TEST(AccountService, FaultFileErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"/order reset\n/ordr reset", "f:2: unknown route \"/ordr\""},
        {"/order", "f:1: a fault is missing after the route"},
        {"/order status", "f:1: \"status\" needs a number"},
        {"/order status 200", "f:1: a fault status must be from 400 to 599"},
        {"/order code 0", "f:1: a fault code must not be 0"},
        {"/order code x", "f:1: \"x\" is not a number"},
        {"/order slow", "f:1: unknown fault \"slow\""},
        {"/order reset now", "f:1: unexpected \"now\" after the fault"},
    };
    for (const Case& c : cases) {
        try {
            AccountService::ReadFaults(c.text, "f");
            ADD_FAILURE() << c.text;
        } catch (const AccountFaultsError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
        }
    }
}
