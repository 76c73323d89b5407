// The desktop plug-in's scripted answers: the file, the rules, the built-in answers, and the
// deliveries that reach the launcher frames later.
#include "SdkFixture.h"

#include "support/TempApp.h"

using namespace vell;
using DesktopSdkTest = vell::test::SdkTest;

namespace {

// Gives back the text of the DesktopSdkError, so that whole messages can be compared. A text that
// parses gives "no error", which equals none of the expected messages, so a fault that goes
// unnoticed fails its row. An exception of another type is not caught here and fails the test.
std::string ParseError(const std::string& text) {
    try {
        DesktopSdk::Parse(text, "Sdk.json");
    } catch (const DesktopSdkError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(DesktopSdkFile, ErrorsNameTheLine) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"{\"rules\": [\n {\"method\": \"NSLogn\"}\n]}", "Sdk.json:2: unknown method \"NSLogn\""},
        {"{\"rules\": [\n {\"method\": \"NSLogin\",\n  \"deliver\": [{\"to\": \"receiveLogin\"}]}]}",
         "Sdk.json:3: unknown entry point \"receiveLogin\""},
        {"{\"rules\": [\n {\"method\": \"NSLogin\",\n  \"retrun\": \"x\"}]}", "Sdk.json:3: unknown member \"retrun\""},
        {"{\"rules\": [\n {\"method\": \"NSLogin\", \"return\": \"x\"}]}",
         "Sdk.json:2: NSLogin returns nothing: \"return\" is for the methods that return a text"},
        {"{\"rules\": [{\"method\": \"NSMessage\",\n \"return\": \"${args}\"}]}",
         "Sdk.json:2: unknown placeholder in \"${args}\": use ${arg} or ${arg.NAME}"},
        {"{\"rules\": [{\"method\": \"NSPay\", \"deliver\": [\n {\"to\": \"RecivePayError\", \"frames\": 0}]}]}",
         "Sdk.json:2: \"frames\" must be a whole number from 1 on"},
        {"{\"rules\": [{\"method\": \"NSPay\", \"deliver\": [\n {\"to\": \"ReciveAdCode\", \"text\": \"x\"}]}]}",
         "Sdk.json:2: ReciveAdCode takes a \"code\", not a text"},
        {"{\"rules\": [{\"method\": \"NSPay\", \"deliver\": [\n {\"to\": \"ReciveAdCode\"}]}]}",
         "Sdk.json:2: ReciveAdCode needs a 32-bit integer \"code\""},
        {"{\"rules\": [{\"method\": \"NSPay\",\n \"times\": 1.5}]}", "Sdk.json:2: \"times\" must be a whole number from 1 on"},
        {"{\"rules\": [{\"method\": \"NSPay\",\n \"when\": {\"a\": [1]}}]}",
         "Sdk.json:2: a \"when\" member is a text, number, boolean or null"},
        {"{\"rules\": [\n {\"method\": \"NSPay\"},\n", "Sdk.json:3: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"[]", "Sdk.json:1: the answers are a JSON object with a \"rules\" array"},
        {"{\"rules\": [], \"extra\": 1}", "Sdk.json:1: unknown member \"extra\""},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseError(c.text), c.error) << c.text;
    // An empty "rules" array is valid and gives zero rules, unlike the bare "[]" in the table,
    // which lacks the object around it.
    EXPECT_EQ(DesktopSdk::Parse("{\"rules\": []}", "x").RuleCount(), 0u);
}

// The calls below depend on their order, because "times" counts down across them. Call 1 matches
// the first rule, calls 2 and 3 use up the second rule's two turns, and call 4 falls through to
// the third. Adding a call in between shifts the answers after it.
TEST(DesktopSdkFile, FirstMatchingRuleAnswers) {
    DesktopSdk sdk = DesktopSdk::Parse(R"({"rules": [
        {"method": "NSMessage", "when": {"level": 7, "kind": "a"}, "return": "seven ${arg.kind}"},
        {"method": "NSMessage", "times": 2, "return": "${arg}|${arg.missing}|"},
        {"method": "NSMessage", "return": "last"},
        {"method": "NSLogin", "deliver": [
            {"to": "receiveSdkLoginCall", "text": {"uid": "${arg.name}", "n": 1, "list": ["${arg.name}"]}, "frames": 3},
            {"to": "ReciveAdCode", "code": -5}]}]})",
                                       "x");
    EXPECT_EQ(sdk.Answer("NSMessage", R"({"level":"7","kind":"a"})").returnText, "seven a");  // "7" and 7 alike
    // The level matches but "kind" is absent, so the first rule is passed over: all members of
    // "when" have to match. In the second rule ${arg} copies the whole argument and ${arg.missing}
    // becomes empty text, hence the two bars with nothing between them.
    EXPECT_EQ(sdk.Answer("NSMessage", R"({"level":7})").returnText, R"({"level":7}||)");
    // An argument that is not JSON can still match a rule without "when"; ${arg} then holds the
    // raw text and a named member is empty.
    EXPECT_EQ(sdk.Answer("NSMessage", "not json").returnText, "not json||");
    EXPECT_EQ(sdk.Answer("NSMessage", R"({"level":7})").returnText, "last");  // times used up
    EXPECT_EQ(sdk.Answer("NSMessage", R"({"level":7,"kind":"a"})").line, 2);

    // The name holds quotes and an escaped character, to show that placeholders are filled in the
    // parsed values and not in the written JSON. Pasted into the text, the quotes would end the
    // string early; here they are escaped again on writing. The placeholder inside the nested list
    // is filled too, and the number 1 stays a number.
    SdkAnswer login = sdk.Answer("NSLogin", R"({"name":"\"q\" \u4e2d"})");
    ASSERT_EQ(login.deliveries.size(), 2u);
    EXPECT_EQ(json::Write(login.deliveries[0].text), R"({"uid":"\"q\" \u4E2D","n":1,"list":["\"q\" \u4E2D"]})");
    EXPECT_EQ(login.deliveries[0].frames, 3);
    EXPECT_EQ(login.deliveries[1].code, -5);
    EXPECT_FALSE(login.quit);
}

TEST(DesktopSdkFile, BuiltInAnswers) {
    // The version source below is set by a static call and would outlive this test, so the shared
    // state is reset at both ends.
    DesktopSdk::ResetForTests();
    DesktopSdk sdk;
    DesktopSdk::SetBundleVersionSource([] { return 321; });
    // at(0) throws on an answer without deliveries, so a missing one fails the test instead of
    // reading past the end.
    auto text = [](const SdkAnswer& a) { return a.deliveries.at(0).text.get<std::string>(); };
    SdkAnswer init = sdk.Answer("NSInit", "{}");
    EXPECT_EQ(init.deliveries.at(0).entryPoint, "receiveSdkInitCall");
    // "data" is a JSON text inside the JSON, not an object: receiveSdkInitCall raises an error for
    // a data object, as InitialisationResult in test_sdk_helper.cpp shows.
    EXPECT_EQ(text(init), R"({"data":"{\"appBundleVersion\":321,\"kivChannelId\":0}"})");
    EXPECT_EQ(sdk.Answer("NSLogin", "{}").deliveries.at(0).entryPoint, "receiveSdkLoginCall");
    SdkAnswer pay = sdk.Answer("NSPay", R"({"orderid":"A7","productid":"p"})");
    EXPECT_EQ(pay.deliveries.at(0).entryPoint, "RecivePaySuccess");
    EXPECT_EQ(text(pay), R"({"orderid":"A7","token":"desktop-pay-A7"})");
    // Without a token in the argument, NSPayFinish builds the one NSPay gave for the same order:
    // A7 gives desktop-pay-A7 both times. A token that is passed in wins.
    EXPECT_EQ(text(sdk.Answer("NSPayFinish", R"({"orderid":"A7"})")), "desktop-pay-A7");
    EXPECT_EQ(text(sdk.Answer("NSPayFinish", R"({"orderid":"A7","token":"given"})")), "given");
    SdkAnswer exitAnswer = sdk.Answer("NSExit", "{}");
    EXPECT_EQ(exitAnswer.deliveries.at(0).entryPoint, "receiveSdkExitCall");
    EXPECT_TRUE(exitAnswer.quit);
    EXPECT_TRUE(sdk.Answer("NSLogout", "{}").deliveries.empty());
    EXPECT_EQ(sdk.Answer("NSRequestSdkLogin", "{}").returnText, "");
    DesktopSdk::ResetForTests();
}

// Two deliveries wait for frame 2 and the one without "frames" comes after a single frame,
// although it stands between them in the file. Both callbacks append to one table, so the order
// across entry points shows: "first" in frame 1, then the other two in frame 2 in the order of the
// file.
TEST_F(DesktopSdkTest, DeliveriesArriveFramesLaterOnTheLauncher) {
    DesktopSdk::Use(DesktopSdk::Parse(R"({"rules": [
        {"method": "NSLogin", "deliver": [
            {"to": "receiveSdkLoginCall", "text": "second", "frames": 2},
            {"to": "receiveSdkAnyMessageCall", "text": "first"},
            {"to": "receiveSdkLoginCall", "text": "also second", "frames": 2}]}]})",
                                      "x"));
    Launch(R"(
        got = {}
        function LuaReceiveSdkLoginCall(t) got[#got + 1] = t end
        function LuaReceiveSdkAnyMessageCall(t) got[#got + 1] = t end)");
    Run("sdkLogin('{}')");
    EXPECT_EQ(Eval("#got"), "0");
    Frames(1);
    EXPECT_EQ(Eval("table.concat(got, ',')"), "first");
    Frames(1);
    EXPECT_EQ(Eval("table.concat(got, ',')"), "first,second,also second");
    // More frames must not deliver anything a second time.
    Frames(5);
    EXPECT_EQ(Eval("#got"), "3");
}

TEST_F(DesktopSdkTest, ExitEndsTheRunAfterItsResult) {
    Launch("function LuaReceiveSdkExitCall(t) exited = t end");
    Run("sdkExit('{}')");
    // The call itself does not ask the loop to stop; that has to wait until the result is
    // delivered, or the script would never see it.
    EXPECT_FALSE(engine::Loop::Get().QuitRequested());
    long frames = 0;
    // The limit of 100 ends the loop if no quit comes. A count of 1 means the quit took effect in
    // the first frame.
    engine::Loop::Get().Run([&] { return ++frames < 100; });
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(Eval("exited"), R"({"code":0})");
}

// "{broken" makes receiveSdkInitCall throw. Both deliveries fall due in the same frame, so the
// second one arriving shows that an exception in one does not lose the rest.
TEST_F(DesktopSdkTest, AFailingEntryPointIsLoggedAndTheRunGoesOn) {
    DesktopSdk::Use(DesktopSdk::Parse(R"({"rules": [{"method": "NSInit", "deliver": [
        {"to": "receiveSdkInitCall", "text": "{broken"}, {"to": "receiveSdkLoginCall", "text": "after"}]}]})",
                                      "x"));
    std::vector<std::string> exceptions;
    int id = engine::Log::Subscribe([&](const std::string& t, const std::string& where, engine::LogType k) {
        if (k == engine::LogType::Exception) exceptions.push_back(where + ": " + t);
    });
    Launch("function LuaReceiveSdkLoginCall(t) got = t end");
    Run("InitPlatfrom('{}')");
    Frames(1);
    // The subscriber holds a reference to the local exceptions vector, so it has to go before the
    // vector does. It is removed ahead of the ASSERT, which may leave the function early.
    engine::Log::Unsubscribe(id);
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_NE(exceptions[0].find("receiveSdkInitCall"), std::string::npos);
    // IsInit is set even though the text could not be read.
    EXPECT_EQ(Eval("IsInit"), "1");
    EXPECT_EQ(Eval("got"), "after");
}

TEST_F(DesktopSdkTest, WithoutALauncherTheAnswerIsDropped) {
    // The script manager exists but Launch was not called, so there is no launcher to deliver to.
    // The warning is counted before a frame has run: it comes from the call itself.
    LuaMgr::Inst();
    EXPECT_TRUE(GameHelperBridge().NSLogin("{}"));
    EXPECT_EQ(Count(warnings, "no active launcher"), 1);
    Frames(2);
}

TEST_F(DesktopSdkTest, PayloadsAreLoggedBySizeOnly) {
    Launch();
    const std::string arg = R"({"orderid":"A1","sign":"secret-signature"})";
    Run("sdkPay('" + arg + "')");
    Frames(1);
    for (const auto& l : lines) EXPECT_EQ(l.find("secret-signature"), std::string::npos) << l;
    // The size counts the JSON text passed in, which is 42 bytes here.
    EXPECT_EQ(Count(lines, "DesktopPlugin.NSPay (" + std::to_string(arg.size()) + " bytes)"), 1);
}

TEST_F(DesktopSdkTest, ConfigureReadsTheResourceOrTheNamedFile) {
    EXPECT_EQ(DesktopSdk::Configure(""), "");  // no resource: the built-in answers
    EXPECT_EQ(DesktopSdk::Current().RuleCount(), 0u);
    test::TempApp::Write(app.resources() / "DesktopSdk.json", "{\"rules\": [\n {\"method\": \"NSNope\"}]}");
    // Configure returns the error as text, with an empty text for success. The resource is named
    // by its short path, not by its place on disk.
    EXPECT_EQ(DesktopSdk::Configure(""), "Resources/DesktopSdk.json:2: unknown method \"NSNope\"");
    const auto file = app.root() / "answers.json";
    test::TempApp::Write(file, "{\"rules\": [{\"method\": \"NSLogin\"}]}");
    // The bad resource file is still in place here, so the empty result shows that a named file is
    // read instead of the resource.
    EXPECT_EQ(DesktopSdk::Configure(file.string()), "");
    EXPECT_EQ(DesktopSdk::Current().RuleCount(), 1u);
    // A named file has to exist, while a missing resource is no error.
    EXPECT_EQ(DesktopSdk::Configure((app.root() / "none.json").string()),
              "cannot read the SDK answers " + (app.root() / "none.json").string());
    // Read on first use when nothing configured them.
    DesktopSdk::ResetForTests();
    test::TempApp::Write(app.resources() / "DesktopSdk.json", "{\"rules\": [{\"method\": \"NSExit\"}]}");
    EXPECT_EQ(DesktopSdk::Current().RuleCount(), 1u);
}
