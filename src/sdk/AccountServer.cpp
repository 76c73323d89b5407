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

std::string AccountServer::DecryptData(std::string_view data) { return LoginAES::AESDecrypt(data); }

}  // namespace vell
