#pragma once

// The desktop plug-in's scripted answers, so a game's login, payment and exit paths run on a
// desktop as they would against a device SDK. They come from the text resource "DesktopSdk"
// (APP/Resources/DesktopSdk.json) or a file named on the command line:
//
//   { "rules": [
//       { "method": "NSLogin", "when": { "account": "banned" }, "times": 1,
//         "deliver": [ { "to": "receiveSdkLoginCall", "text": { "code": 1, "who": "${arg.account}" },
//                        "frames": 2 } ] },
//       { "method": "NSRequestSdkLogin", "return": "{\"ready\":true}" },
//       { "method": "NSExcFunction", "deliver": [ { "to": "ReciveAdCode", "code": 100 } ] } ] }
//
// The first rule whose method matches, whose "when" members the call's JSON argument has
// (compared as texts) and whose "times" are not used up answers the call: text methods
// return "return"; each delivery calls an entry point of the launcher after "frames" frames
// (1 or more, so never inside the call); "quit" ends the run after the deliveries (the
// default for NSExit). "${arg}" and "${arg.NAME}" fill in the argument or its member.
// Without a matching rule: NSInit delivers an initialisation result with the definition
// iBundleVersion and channel 0, NSLogin a login result, NSPay RecivePaySuccess with the
// order's id and a token, NSPayFinish RecivePayConsumeSuccess with that token, NSExit the
// exit result and ends the run; other methods answer nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/Json.h"

namespace vell {

// A malformed answers file: what() is "FILE:LINE: message".
class DesktopSdkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SdkDelivery {
    std::string entryPoint;  // a text entry point of the launcher, or ReciveAdCode
    json::Value text;        // a text, or a JSON value written as text; placeholders filled in
    int32_t code = 0;        // for ReciveAdCode
    int frames = 1;
};

// What the desktop plug-in does for one call.
struct SdkAnswer {
    std::string returnText;
    std::vector<SdkDelivery> deliveries;  // texts filled in, in the order given
    bool quit = false;
    int line = 0;  // the answering rule's line in the file, 0 for the built-in answer
};

class DesktopSdk {
public:
    // Throws DesktopSdkError naming `fileName` and the line.
    static DesktopSdk Parse(std::string_view text, const std::string& fileName);

    // The answer to a call of `method` with `arg`; counts the rule's use.
    SdkAnswer Answer(const std::string& method, const std::string& arg);
    size_t RuleCount() const { return rules_.size(); }

    // The plug-in's request methods, and those among them that return a text.
    static bool IsRequestMethod(std::string_view method);
    static bool IsTextMethod(std::string_view method);

    // The answers in use. Without Use, the text resource "DesktopSdk" is read on first use
    // (a malformed one is logged and the built-in answers serve).
    static DesktopSdk& Current();
    static void Use(DesktopSdk sdk);
    // Loads `path`, or the text resource when `path` is empty, and uses it. An error text
    // (unreadable or malformed file) comes back instead of taking effect; empty on success.
    static std::string Configure(const std::string& path);
    static void ResetForTests();

    // The launcher's definition iBundleVersion, for the built-in initialisation result;
    // the launcher installs it (0 until then).
    static void SetBundleVersionSource(std::function<int32_t()> source);

private:
    struct Rule {
        std::string method;
        std::vector<std::pair<std::string, std::string>> when;
        int times = 0;  // 0: no limit
        std::optional<std::string> returnText;
        std::vector<SdkDelivery> deliveries;
        bool quit = false;
        int line = 0;
        int used = 0;
    };

    static SdkAnswer BuiltIn(const std::string& method, const json::Value& arg);

    std::vector<Rule> rules_;
};

}  // namespace vell
