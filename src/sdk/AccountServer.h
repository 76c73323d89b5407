#pragma once

// The one request form of the account server, which the payment, advert and text-check flows
// and the usage statistics share: the request's JSON text encrypted with LoginAES, its Base64
// text as the body, labelled application/json, POSTed to AccountURL followed by the route.
// No time-out beyond the web client's own and no retry.

#include <memory>
#include <string>
#include <string_view>

#include "engine/Web.h"

namespace vell {

class AccountServer {
public:
    // A request ready to send, or none when `accountUrl` is not an http or https address (the
    // web client would read anything else, an empty address included, as a local file).
    // Encryption failures (text that is not UTF-8, say) throw.
    static std::shared_ptr<engine::WebRequest> Request(const std::string& accountUrl, std::string_view route,
                                                       std::string_view json);

    // The JSON text that an answer's "data" (LoginAES cipher text in Base64) holds. Throws when
    // it does not decrypt.
    static std::string DecryptData(std::string_view data);

    // Answers are small JSON objects; a larger body fails the request.
    static constexpr size_t kMaxAnswerBytes = 1u << 20;
};

}  // namespace vell
