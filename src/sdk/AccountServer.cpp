#include "sdk/AccountServer.h"

#include <cctype>

#include "crypto/LoginAES.h"

namespace vell {

namespace {
bool IsWebAddress(const std::string& url) {
    auto startsNoCase = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return true;
    };
    return startsNoCase("http://") || startsNoCase("https://");
}
}  // namespace

std::shared_ptr<engine::WebRequest> AccountServer::Request(const std::string& accountUrl, std::string_view route,
                                                           std::string_view json) {
    if (!IsWebAddress(accountUrl)) return nullptr;
    std::string body = LoginAES::AESEncrypt(json);
    auto request = engine::WebRequest::Post(accountUrl + std::string(route), std::move(body), "application/json");
    request->SetMaxBodySize(kMaxAnswerBytes);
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
    co_await request->Send();
    reply.transferred = request->result() == engine::WebResult::Success;
    reply.error = request->error();
    reply.text = request->downloadHandlerText();
}

AccountAnswer AccountServer::ReadAnswer(std::string_view route, std::string_view text) {
    AccountAnswer answer;
    answer.route = std::string(route);
    try {
        answer.body = json::Parse(text);
        answer.code = json::ReadInt32(answer.body, "code");
    } catch (const json::JsonError& e) {
        throw json::JsonError("the account server's answer to " + answer.route + " does not read: " + e.what());
    }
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
