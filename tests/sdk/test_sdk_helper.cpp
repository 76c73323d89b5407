// The launcher's SDK role: globals of the launch unit, forwarding with agents, entry points
// and the initialisation result.
#include "SdkFixture.h"

#include <set>
#include <sstream>

#include "script/LuaUnit.h"
#include "script/Registry.h"
#include "shell/Shell.h"
#include "support/TempApp.h"

using namespace vell;
using SdkHelperTest = vell::test::SdkTest;

// The steps depend on each other: the launch unit has to exist before bindWithSdk can put globals
// into it. Until then the channel is 0, while the bridge is there as soon as the component is
// added.
TEST_F(SdkHelperTest, StartUpBindsEveryGlobal) {
    engine::GameObject* obj = engine::GameObject::Create(SdkHelper::kSceneObjectName);
    SdkHelper* helper = obj->AddComponent<SdkHelper>();
    EXPECT_EQ(helper->channel(), 0);
    ASSERT_NE(helper->bridge(), nullptr);
    EXPECT_EQ(helper->payDetailCode, -1);
    LuaMgr::Inst().CreateLaunchUnit("GameHelper", "");
    helper->bindWithSdk();
    helper->nativeInit();
    EXPECT_EQ(helper->channel(), 22);
    const char* functions[] = {
        "readAssetFile", "readAssetFileByByte", "InitPlatfrom", "sdkMessage", "requestSdkLogin", "sdkLogin",
        "requestSdkSwitchAccount", "sdkSwitchAccount", "requestSdkLogout", "sdkLogout", "requestSdkExit",
        "sdkExit", "requestSdkPay", "sdkPay", "sdkPayFinish", "receiveSdkAnyMessageCall", "receiveSdkLoginCall",
        "receiveSdkSwitchAccountCall", "receiveSdkLogoutCall", "receiveSdkExitCall", "receiveSdkPayCall",
        "receiveSdkInitCall", "requestPlayAd", "requestCheckText", "requestCheckText2", "sdkCheckPay",
        "excFunction",
    };
    // rawget looks in the unit's own table, so a function that is merely reachable through a
    // metatable does not count as bound.
    for (const char* f : functions) EXPECT_EQ(Eval("rawequal(type(rawget(_ENV, '" + std::string(f) + "')), 'function')"), "true") << f;
    EXPECT_EQ(Eval("Channel"), "22");
    EXPECT_EQ(Eval("IsExamine"), "0");
    // An integer and not a float, which would turn into "22.0" when a script joins it to a text.
    EXPECT_EQ(Eval("math.type(Channel)"), "integer");
    EXPECT_EQ(Eval("IsInit"), "nil");  // only once a result arrived
}

// The launch unit's globals are the ones the API reference documents under GameHelper: what the
// editor stubs promise is there, and nothing there is undocumented.
TEST_F(SdkHelperTest, TheDocumentedGlobalsAreTheLaunchUnitsGlobals) {
    SdkHelper* helper = Launch();
    // IsInit, appBundleVersion and kivChannelId become globals when a result arrives, so one is
    // delivered before the names are collected.
    helper->receiveSdkInitCall(R"({"data":"{\"appBundleVersion\":3,\"kivChannelId\":7}"})");
    Run("this = 0");  // the launcher stores itself there at start-up
    bind::Registry reg;
    shell::RegisterAll(reg);
    ASSERT_TRUE(shell::DescribeAll(reg).empty());
    std::set<std::string> documented;
    for (const auto& g : reg.Globals())
        if (g.owner == "GameHelper") documented.insert(g.name);
    // Walks the keys the unit's table holds. Global names contain no spaces, so they can be joined
    // with spaces here and split again by the stream below.
    const std::string held = Eval(R"((function()
        local names = {}
        for k in pairs(_ENV) do names[#names + 1] = k end
        table.sort(names)
        return table.concat(names, " ")
    end)())");
    std::set<std::string> present;
    std::istringstream words(held);
    for (std::string w; words >> w;) present.insert(w);
    // Comparing whole sets fails in both directions: for a documented name that is absent and for
    // a global that is not documented.
    EXPECT_EQ(present, documented);
}

TEST_F(SdkHelperTest, ForwardingReturnsThePluginsAnswerUnchanged) {
    test::TempApp::Write(app.streaming() / "Definition", "sA:b\r\n");
    test::TempApp::Write(app.streaming() / "Empty", "");
    // The narrower rule has to come first, as the second one has no "when" and would answer all
    // calls. The spaces around its text show that the answer is not trimmed on the way back.
    DesktopSdk::Use(DesktopSdk::Parse(R"({"rules": [
        {"method": "NSRequestSdkLogin", "when": {"empty": true}, "return": ""},
        {"method": "NSRequestSdkLogin", "return": " answer for ${arg.who} "},
        {"method": "NSExcFunction", "deliver": [{"to": "receiveSdkAnyMessageCall", "text": "acted"}]}]})",
                                      "answers"));
    Launch("function LuaReceiveSdkAnyMessageCall(t) seen = t end");
    EXPECT_EQ(Eval("requestSdkLogin('{\"who\":\"ann\"}')"), " answer for ann ");
    // The length tells an empty text from nil, for which the operator would raise an error.
    EXPECT_EQ(Eval("#requestSdkLogin('{\"empty\":true}')"), "0");
    EXPECT_EQ(Eval("requestSdkPay('{}')"), "");
    // The line end \r\n has to survive, so the file is not read in a mode that converts line
    // breaks.
    EXPECT_EQ(Eval("readAssetFile('Definition')"), "sA:b\r\n");
    EXPECT_EQ(Eval("readAssetFileByByte('Definition')"), "sA:b\r\n");
    // A file that is not there is nil, an empty one the empty text.
    EXPECT_EQ(Eval("readAssetFileByByte('Missing') == nil"), "true");
    EXPECT_EQ(Eval("readAssetFileByByte('Empty') == ''"), "true");
    EXPECT_EQ(Eval("#excFunction('{}')"), "0");
    EXPECT_EQ(Eval("seen"), "nil");  // the plug-in acted, but never inside the call
    Frames(1);
    EXPECT_EQ(Eval("seen"), "acted");
}

TEST_F(SdkHelperTest, AgentsComeFirst) {
    SdkHelper* helper = Launch();
    int logins = 0;
    // For the agents that return text, a blank answer means "not handled"; for those that return a
    // boolean, false does. Here the message agent answers "mine" and gives white space for the
    // rest.
    helper->nativeMessageAgent = [](const std::string& j) { return j == "mine" ? std::string("from agent") : " \t"; };
    helper->nativeLoginAgent = [&](const std::string& j) {
        ++logins;
        return j == "handled";
    };
    EXPECT_EQ(Eval("sdkMessage('mine')"), "from agent");
    EXPECT_EQ(Eval("sdkMessage('other')"), "");  // a blank answer passes the call on to the plug-in
    EXPECT_EQ(Count(lines, "DesktopPlugin.NSMessage"), 1);
    Run("sdkLogin('handled') sdkLogin('not handled')");
    EXPECT_EQ(logins, 2);
    // The agent saw both calls, but only the one it declined went on to the plug-in.
    EXPECT_EQ(Count(lines, "DesktopPlugin.NSLogin"), 1);
}

TEST_F(SdkHelperTest, EntryPointsCallTheScriptCallbacks) {
    // One closure for each callback name, all writing to the same table, so that the order of the
    // calls can be compared as well as their texts.
    SdkHelper* helper = Launch(R"(
        calls = {}
        for _, name in ipairs({'LuaReceiveSdkLoginCall', 'LuaReceiveSdkAnyMessageCall', 'LuaReceiveSdkLogoutCall',
                               'LuaPaySuccessCall', 'LuaPayFailCall'}) do
            _G[name] = function(text) calls[#calls + 1] = name .. '=' .. text end
        end)");
    Run("receiveSdkLoginCall('{\"uid\":1}') receiveSdkAnyMessageCall('m') receiveSdkLogoutCall('')");
    // The native entry points end in callbacks with other names: a consumed payment in
    // LuaPaySuccessCall, a payment error in LuaPayFailCall.
    helper->RecivePayConsumeSuccess("token-9");
    helper->RecivePayError("\xE5\xA4\xB1\xE8\xB4\xA5");
    // No callback for these: dropped without an error.
    Run("receiveSdkSwitchAccountCall('x') receiveSdkExitCall('y') receiveSdkPayCall('z')");
    EXPECT_EQ(Eval("table.concat(calls, ' ')"),
              "LuaReceiveSdkLoginCall={\"uid\":1} LuaReceiveSdkAnyMessageCall=m LuaReceiveSdkLogoutCall= "
              "LuaPaySuccessCall=token-9 LuaPayFailCall=\xE5\xA4\xB1\xE8\xB4\xA5");
    // ReceiveText finds an entry point by its name. For an unknown name it returns false and calls
    // nothing, so the last recorded call is still "again".
    EXPECT_TRUE(helper->ReceiveText("receiveSdkLoginCall", "again"));
    EXPECT_FALSE(helper->ReceiveText("receiveSdkLogin", "x"));
    EXPECT_EQ(Eval("calls[#calls]"), "LuaReceiveSdkLoginCall=again");
}

// The rows run on one launcher and build on each other. An empty object or empty text sets both
// numbers to 0, while null leaves the 5 from the row before. In the failing rows the 5 stays as
// well: in "a fraction" the version 9 is valid but is not stored, because the channel 7.0 is
// refused. 2147483648 is one more than a 32-bit integer can hold.
TEST_F(SdkHelperTest, InitialisationResult) {
    SdkHelper* helper = Launch("function LuaReceiveSdkInitCall(t) got = (got or '') .. '[' .. t .. ']' end");
    struct Case {
        const char* name;
        std::string text;
        bool raises;
        const char* vars;  // IsInit appBundleVersion kivChannelId afterwards
    } cases[] = {
        {"a data text with both", R"({"code":0,"data":"{\"appBundleVersion\":12,\"kivChannelId\":3}"})", false,
         "1 12 3"},
        {"digits in strings", R"({"data":"{\"appBundleVersion\":\" 13\",\"kivChannelId\":\"4\"}"})", false, "1 13 4"},
        {"an empty object", "{}", false, "1 0 0"},
        {"the empty text", "", false, "1 0 0"},
        {"a null data", R"({"data":"{\"appBundleVersion\":5}"})", false, "1 5 0"},
        {"null", "null", false, "1 5 0"},
        {"data null", R"({"data":"null"})", false, "1 5 0"},
        {"not JSON", "{oops", true, "1 5 0"},
        {"an array", "[1]", true, "1 5 0"},
        {"data an object", R"({"data":{"appBundleVersion":9}})", true, "1 5 0"},
        {"data not JSON", R"({"data":"{"})", true, "1 5 0"},
        {"a fraction", R"({"data":"{\"appBundleVersion\":9,\"kivChannelId\":7.0}"})", true, "1 5 0"},
        {"too large", R"({"data":"{\"appBundleVersion\":2147483648}"})", true, "1 5 0"},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so a value found afterwards comes from this call. IsInit is 1 even
        // in the rows that raise, but the script callback is not reached there.
        Run("got = nil IsInit = nil");
        if (c.raises) {
            EXPECT_THROW(helper->receiveSdkInitCall(c.text), json::JsonError) << c.name;
            EXPECT_EQ(Eval("got"), "nil") << c.name;
        } else {
            helper->receiveSdkInitCall(c.text);
            EXPECT_EQ(Eval("got"), "[" + c.text + "]") << c.name;
        }
        EXPECT_EQ(Eval("IsInit .. ' ' .. (appBundleVersion or '-') .. ' ' .. (kivChannelId or '-')"), c.vars) << c.name;
    }
    EXPECT_EQ(Count(lines, "receiveSdkInitCall  json:{}"), 1);
    EXPECT_EQ(Count(lines, "receiveSdkInitCall  appBundleVersion:12"), 1);
    EXPECT_EQ(Count(lines, "receiveSdkInitCall  kivChannelId:3"), 1);
    // Through the script global, a bad result is the script's error.
    EXPECT_THROW(Run("receiveSdkInitCall('{oops')"), LuaError);
}

TEST_F(SdkHelperTest, Unicode2String) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\\u4E2D", "\xE4\xB8\xAD"},
        {"\\u4e2d\\U4E2D", "\xE4\xB8\xAD\xE4\xB8\xAD"},
        {"\\u4E2", "\\u4E2"},
        {"\\u4E2G", "\\u4E2G"},
        {"a\\\\u0041", "a\\A"},
        {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
        {"\\uD83D!", "\xEF\xBF\xBD!"},
        {"{\"k\":\"\\u0022\"}", "{\"k\":\"\"\"}"},
        {"plain \xE4\xB8\xAD text", "plain \xE4\xB8\xAD text"},
        {"no escape, a bad byte \xFF", "no escape, a bad byte \xFF"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SdkHelper::Unicode2String(c.in), c.out) << c.in;
}

TEST_F(SdkHelperTest, PluginFailuresReachTheScript) {
    // This resource names the plug-in class. It is written before Launch, so the bridge meets a
    // class that does not exist.
    test::TempApp::Write(app.resources() / "Android", "com.example.Missing");
    Launch();
    try {
        Run("requestSdkLogin('{}')");
        // Reached when the call raises nothing; without it the test would pass silently.
        ADD_FAILURE() << "no error";
    } catch (const LuaError& e) {
        // The script sees the cause with the class name in it. Only a part is compared, which
        // leaves room for text the script engine may add.
        EXPECT_NE(std::string(e.what()).find("plug-in class not found: com.example.Missing"), std::string::npos);
    }
}
