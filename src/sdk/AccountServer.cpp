#include "sdk/AccountServer.h"

#include <cctype>
#include <optional>

#include "crypto/LoginAES.h"
#include "engine/Log.h"

namespace vell {

namespace {
std::chrono::milliseconds gConnectTimeout = AccountServer::kConnectTimeout;
std::chrono::milliseconds gTotalTimeout = AccountServer::kTotalTimeout;

bool IsWebAddress(const std::string& url) {
    auto startsNoCase = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return true;
    };
    return startsNoCase("http://") || startsNoCase("https://");
}

// The answer's "code": a 32-bit integer as the shell reads members (7 or "7"); none when it is
// absent, null, empty or anything else.
std::optional<int32_t> CodeOf(const json::Value& body) {
    if (!body.is_object()) return std::nullopt;
    const auto it = body.find("code");
    if (it == body.end() || it->is_null() || json::AsText(*it).empty()) return std::nullopt;
    try {
        return json::ReadInt32(body, "code");
    } catch (const json::JsonError&) {
        return std::nullopt;
    }
}

std::string NoCodeText(std::string_view route) {
    return "the account server's answer to " + std::string(route) + " has no integer \"code\"";
}
}  // namespace

void AccountServer::SetTimeLimitsForTests(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
    gConnectTimeout = connect.count() > 0 ? connect : kConnectTimeout;
    gTotalTimeout = total.count() > 0 ? total : kTotalTimeout;
}

std::shared_ptr<engine::WebRequest> AccountServer::Request(const std::string& accountUrl, std::string_view route,
                                                           std::string_view json) {
    if (!IsWebAddress(accountUrl)) return nullptr;
    std::string body = LoginAES::AESEncrypt(json);
    auto request = engine::WebRequest::Post(accountUrl + std::string(route), std::move(body), "application/json");
    request->SetMaxBodySize(kMaxAnswerBytes);
    request->SetTimeLimits(gConnectTimeout, gTotalTimeout);
    return request;
}

engine::Routine AccountServer::Exchange(std::string accountUrl, std::string route, std::string json,
                                        AccountReply& reply) {
    reply = AccountReply{};
    auto request = Request(accountUrl, route, json);
    if (!request) {
        reply.error = "the account server address (definition sAccountUrl) is not an http or https address";
        co_return;
    }
    reply.requested = true;
    co_await request->Send();
    reply.transferred = request->result() == engine::WebResult::Success;
    reply.error = request->error();
    reply.text = request->downloadHandlerText();
    if (!reply.transferred) co_return;
    // A text that is not JSON is left to ReadAnswer, whose error ends the flow.
    json::Value body;
    try {
        body = json::Parse(reply.text);
    } catch (const json::JsonError&) {
        co_return;
    }
    if (!CodeOf(body)) {
        reply.transferred = false;
        reply.error = NoCodeText(route);
        engine::Log::Warning(reply.error);
    }
}

AccountAnswer AccountServer::ReadAnswer(std::string_view route, std::string_view text) {
    AccountAnswer answer;
    answer.route = std::string(route);
    try {
        answer.body = json::Parse(text);
    } catch (const json::JsonError& e) {
        throw json::JsonError("the account server's answer to " + answer.route + " does not read: " + e.what());
    }
    const std::optional<int32_t> code = CodeOf(answer.body);
    if (!code) throw json::JsonError(NoCodeText(route));
    answer.code = *code;
    return answer;
}

std::string AccountServer::DecryptData(std::string_view data) { return LoginAES::AESDecrypt(data); }

std::string AccountAnswer::Data() const {
    try {
        return AccountServer::DecryptData(json::ReadText(body, "data"));
    } catch (const std::exception& e) {
        throw std::runtime_error("the \"data\" of the account server's answer to " + route +
                                 " does not decrypt: " + e.what());
    }
}

json::Value AccountAnswer::DataJson() const {
    const std::string text = Data();
    try {
        return json::Parse(text);
    } catch (const json::JsonError& e) {
        throw json::JsonError("the \"data\" of the account server's answer to " + route + " is not JSON: " +
                              e.what());
    }
}

}  // namespace vell
