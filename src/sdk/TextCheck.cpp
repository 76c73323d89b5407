// Text moderation for the launcher's SDK role: the account server's check and the moderation
// service's, both reporting to LuaCheckTextCall.
#include <memory>
#include <string>

#include "engine/Log.h"
#include "engine/Text.h"
#include "engine/Web.h"
#include "sdk/AccountServer.h"
#include "sdk/SdkHelper.h"
#include "util/Digest.h"
#include "util/Json.h"
#include "vell/BuildSettings.h"

namespace vell {

namespace {

// Signs each check together with the text; never sent or logged.
constexpr std::string_view ModerationKey = build::ModerationKey;

// The service answers {} or a list of what it found.
constexpr size_t kMaxModerationAnswerBytes = 1u << 20;

constexpr int32_t kAccepted = 200;
constexpr int32_t kRejected = 201;

std::string Report(int32_t code, const std::string& data) {
    return json::Write(json::Value{{"code", code}, {"data", data}});
}

// Every UTF-8 byte outside RFC 3986's unreserved characters as %XX (upper-case hex).
void AppendPercentEncoded(std::string& out, std::string_view text) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
}

}  // namespace

std::string SdkHelper::ModerationOrigin() const { return build::ModerationOrigin; }

void SdkHelper::requestCheckText(const std::string& json) { StartRoutine(CheckText(json)); }
void SdkHelper::requestCheckText2(const std::string& json) { StartRoutine(CheckText2(json)); }

engine::Routine SdkHelper::CheckText(std::string jsDataStr) {
    engine::Log::Info("CheckText - JsData :" + jsDataStr);
    AccountReply reply;
    co_await AccountServer::Exchange(AccountUrl(), "/st/checkText", jsDataStr, reply);
    if (!reply.transferred) {
        ReceiveCheckTextCall(Report(kRejected, "文本检查失败！"));
        engine::Log::Info("CheckText - 文本检查失败！");
        co_return;
    }
    engine::Log::Info("CheckText - 检查结果 .....");
    const AccountAnswer answer = AccountServer::ReadAnswer("/st/checkText", reply.text);
    engine::Log::Info("CheckText - code :" + std::to_string(answer.code));
    if (answer.code == 0) {
        // The server's verdict goes to the script as a text, even when it is JSON itself.
        ReceiveCheckTextCall(Report(kAccepted, answer.Data()));
    } else {
        const std::string error = AccountServer::CodeText(answer.code);
        engine::Log::Error(error);
        ReceiveCheckTextCall(Report(kRejected, error));
        engine::Log::Info("CheckText - " + error);
    }
}

engine::Routine SdkHelper::CheckText2(std::string jsDataStr) {
    engine::Log::Info("CheckText2 - JsData :" + jsDataStr);
    json::Value request = json::Parse(jsDataStr);
    if (!request.is_object()) throw json::JsonError("CheckText2 - the check request is not a JSON object");
    for (auto it = request.begin(); it != request.end(); ++it)
        if (!it.value().is_string())
            throw json::JsonError("CheckText2 - member \"" + it.key() + "\" of the check request is not a text");
    const std::string toCheck = json::ReadText(request, "toCheck");
    request["app"] = kModerationApp;
    request["sig"] = Md5Hex(std::string(ModerationKey) + toCheck);

    // Raw UTF-8 with only the escapes JSON needs: the service reads the characters that "sig"
    // signed, and the body stays JSON whatever the text holds.
    std::string body = json::Write(request, json::Escape::Utf8);
    // Names are encoded like values, so no member can add a parameter of its own.
    std::string target = std::string(kModerationPath) + "?";
    for (auto it = request.begin(); it != request.end(); ++it) {
        AppendPercentEncoded(target, it.key());
        target.push_back('=');
        AppendPercentEncoded(target, it.value().get_ref<const std::string&>());
        target.push_back('&');
    }
    target += "byPinyin=true";
    // The origin is a build setting: the line shows the rest of the address.
    engine::Log::Info("CheckText2 - url :" + target);

    std::shared_ptr<engine::WebRequest> web =
        engine::WebRequest::Post(ModerationOrigin() + target, std::move(body), "application/json");
    web->SetMaxBodySize(kMaxModerationAnswerBytes);
    co_await web->Send();
    if (web->result() != engine::WebResult::Success) {
        web.reset();
        ReceiveCheckTextCall(Report(kRejected, "文本检查失败！"));
        engine::Log::Info("CheckText2 - 文本检查失败！");
        co_return;
    }
    engine::Log::Info("CheckText2 - 检查结果 .....");
    const std::string result = web->downloadHandlerText();
    web.reset();
    engine::Log::Info("CheckText2 - result :" + result);
    const bool accepted = result == "{}";
    engine::Log::Info(std::string("CheckText2 - result :") + (accepted ? "True" : "False"));
    ReceiveCheckTextCall(accepted ? Report(kAccepted, "成功") : Report(kRejected, "输入内容不合法"));
}

void SdkHelper::ReceiveCheckTextCall(const std::string& json) { CallScript(LuaCheckTextCall, json); }

std::string SdkHelper::Unicode2String(std::string_view source) {
    // On UTF-16 units, so an escaped surrogate pair meets again as one character.
    const std::u16string in = engine::Utf8ToUtf16(source);
    std::u16string out;
    out.reserve(in.size());
    bool replaced = false;
    auto hex = [](char16_t c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == u'\\' && i + 5 < in.size() && (in[i + 1] == u'u' || in[i + 1] == u'U')) {
            const int a = hex(in[i + 2]), b = hex(in[i + 3]), c = hex(in[i + 4]), d = hex(in[i + 5]);
            if (a >= 0 && b >= 0 && c >= 0 && d >= 0) {
                out.push_back(static_cast<char16_t>((a << 12) | (b << 8) | (c << 4) | d));
                i += 5;
                replaced = true;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    // Without an escape the text comes back byte for byte, ill-formed UTF-8 included.
    return replaced ? engine::Utf16ToUtf8(out) : std::string(source);
}

}  // namespace vell
