// Text moderation: the account server's check, and the moderation service's with its signed
// query and body.
#include "FlowFixture.h"

#include "util/Digest.h"
#include "vell/BuildSettings.h"

using namespace vell;
using TextCheckTest = vell::test::FlowTest;
using vell::test::FakeServer;

namespace {
std::string Sig(const std::string& toCheck) { return Md5Hex(std::string(build::ModerationKey) + toCheck); }
const char* kCheckFailed = R"({"code":201,"data":"\u6587\u672C\u68C0\u67E5\u5931\u8D25\uFF01"})";
}  // namespace

TEST_F(TextCheckTest, AccountServerCheck) {
    Start();
    server.Answer("/st/checkText", FakeServer::Data(R"({"pass":true,"word":"勇"})"));
    server.Answer("/st/checkText", FakeServer::Code(9));
    server.Answer("/st/checkText", FakeServer::Status(404));
    server.Answer("/st/checkText", FakeServer::Body(R"({"data":"x"})"));  // no code: a failed transfer
    server.Answer("/st/checkText", FakeServer::Body(R"({"code":0,"data":"%%%"})"));
    for (int i = 0; i < 5; ++i) {
        Run(R"(requestCheckText('{"toCheck":"hi ?"}'))");
        Settle();
    }
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].path, "/st/checkText");
    EXPECT_EQ(seen[0].contentType, "application/json");
    EXPECT_EQ(seen[0].json, R"({"toCheck":"hi ?"})");
    // The verdict goes to the script as a text, even though it is JSON.
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             R"(LuaCheckTextCall={"code":200,"data":"{\"pass\":true,\"word\":\"\u52C7\"}"})",
                             R"(LuaCheckTextCall={"code":201,"data":"code 9"})",
                             std::string("LuaCheckTextCall=") + kCheckFailed,
                             std::string("LuaCheckTextCall=") + kCheckFailed,
                         }));
    EXPECT_EQ(FlowLines(), (std::vector<std::string>{
                               R"(CheckText - JsData :{"toCheck":"hi ?"})", "CheckText - 检查结果 .....",
                               "CheckText - code :0",
                               R"(CheckText - JsData :{"toCheck":"hi ?"})", "CheckText - 检查结果 .....",
                               "CheckText - code :9", "CheckText - code 9",
                               R"(CheckText - JsData :{"toCheck":"hi ?"})", "CheckText - 文本检查失败！",
                               R"(CheckText - JsData :{"toCheck":"hi ?"})", "CheckText - 文本检查失败！",
                               R"(CheckText - JsData :{"toCheck":"hi ?"})", "CheckText - 检查结果 .....",
                               "CheckText - code :0",
                           }));
    EXPECT_EQ(Count(warnings, "does not decrypt"), 1);  // the last one ends without a report
    EXPECT_EQ(Count(warnings, "the account server's answer to /st/checkText has no integer \"code\""), 1);
}

TEST_F(TextCheckTest, ModerationRequest) {
    test::FlowHelper* helper = Start();
    struct Case {
        const char* name;
        std::string request, toCheck, query, body;  // "%s" in query and body: the signature
    } cases[] = {
        {"a text and one more member: four pairs", R"({"toCheck":"hello","scene":"chat"})", "hello",
         "toCheck=hello&scene=chat&app=qorpa&sig=%s&byPinyin=true",
         R"({"toCheck":"hello","scene":"chat","app":"qorpa","sig":"%s"})"},
        {"Chinese: plain in the body, encoded in the query", R"({"toCheck":"中文 \u4E2D"})", "中文 中",
         "toCheck=%E4%B8%AD%E6%96%87%20%E4%B8%AD&app=qorpa&sig=%s&byPinyin=true",
         R"({"toCheck":"中文 中","app":"qorpa","sig":"%s"})"},
        {"separators stay inside their value", R"({"toCheck":"a&b=c#d+e/f~g"})", "a&b=c#d+e/f~g",
         "toCheck=a%26b%3Dc%23d%2Be%2Ff~g&app=qorpa&sig=%s&byPinyin=true",
         R"({"toCheck":"a&b=c#d+e/f~g","app":"qorpa","sig":"%s"})"},
        {"names are encoded too", R"({"x&app=evil":"1","toCheck":"t"})", "t",
         "x%26app%3Devil=1&toCheck=t&app=qorpa&sig=%s&byPinyin=true",
         R"({"x&app=evil":"1","toCheck":"t","app":"qorpa","sig":"%s"})"},
        {"quotes, line ends and a written \\u stay JSON", R"({"toCheck":"say \"hi\"\n\\u0041"})",
         "say \"hi\"\n\\u0041", "toCheck=say%20%22hi%22%0A%5Cu0041&app=qorpa&sig=%s&byPinyin=true",
         R"({"toCheck":"say \"hi\"\n\\u0041","app":"qorpa","sig":"%s"})"},
        {"app and sig already there keep their places", R"({"sig":"old","app":"x","toCheck":""})", "",
         "sig=%s&app=qorpa&toCheck=&byPinyin=true", R"({"sig":"%s","app":"qorpa","toCheck":""})"},
        {"no text: the signature of the key alone", R"({})", "", "app=qorpa&sig=%s&byPinyin=true",
         R"({"app":"qorpa","sig":"%s"})"},
    };
    for (const Case& c : cases) {
        helper->requestCheckText2(c.request);
        Settle();
    }
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto& s = seen[i];
        std::string query = c.query, body = c.body;
        query.replace(query.find("%s"), 2, Sig(c.toCheck));
        body.replace(body.find("%s"), 2, Sig(c.toCheck));
        EXPECT_EQ(s.path, "/test/matchService.do") << c.name;
        EXPECT_EQ(s.contentType, "application/json") << c.name;
        EXPECT_EQ(s.query, query) << c.name;
        EXPECT_EQ(s.json, body) << c.name;
    }
}

TEST_F(TextCheckTest, ModerationAnswers) {
    test::FlowHelper* helper = Start();
    struct Case {
        const char* name;
        FakeServer::Reply reply;
        std::string report;
        const char* verdict;  // the second result line; nullptr when the transfer failed
    } cases[] = {
        {"exactly {}", FakeServer::Body("{}"), R"({"code":200,"data":"\u6210\u529F"})", "True"},
        {"{} and a line end", FakeServer::Body("{}\n"),
         R"({"code":201,"data":"\u8F93\u5165\u5185\u5BB9\u4E0D\u5408\u6CD5"})", "False"},
        {"a hit list", FakeServer::Body(R"({"hits":["x"]})"),
         R"({"code":201,"data":"\u8F93\u5165\u5185\u5BB9\u4E0D\u5408\u6CD5"})", "False"},
        {"an error status", FakeServer::Status(500), kCheckFailed, nullptr},
        {"a reset", FakeServer::Reset(), kCheckFailed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Answer("/test/matchService.do", c.reply);
        helper->requestCheckText2(R"({"toCheck":"t"})");
        Settle();
        EXPECT_EQ(Reports(), std::vector<std::string>{"LuaCheckTextCall=" + c.report});
        std::vector<std::string> expected = {R"(CheckText2 - JsData :{"toCheck":"t"})",
                                             "CheckText2 - url :/test/matchService.do?toCheck=t&app=qorpa&sig=" +
                                                 Sig("t") + "&byPinyin=true"};
        if (c.verdict) {
            expected.push_back("CheckText2 - 检查结果 .....");
            expected.push_back("CheckText2 - result :" + c.reply.body);
            expected.push_back(std::string("CheckText2 - result :") + c.verdict);
        } else {
            expected.push_back("CheckText2 - 文本检查失败！");
        }
        EXPECT_EQ(FlowLines(), expected);
        // The service's origin is a build setting: no line shows it.
        for (const auto& l : lines) EXPECT_EQ(l.find(server.url()), std::string::npos) << l;
        lines.clear();
        Run("reports = {}");
    }
}

TEST_F(TextCheckTest, ModerationRequestsThatDoNotRead) {
    test::FlowHelper* helper = Start();
    for (const char* bad : {"{oops", "[]", "null", R"({"toCheck":"t","n":1})", R"({"toCheck":{"a":"b"}})"}) {
        helper->requestCheckText2(bad);
        Settle();
    }
    EXPECT_TRUE(server.seen().empty());
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(Count(warnings, "CheckText2 - "), 4);  // the four that parse name the flow
    EXPECT_EQ(warnings.size(), 5u);
}
