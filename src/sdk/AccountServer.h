#pragma once

// The one request form of the account server, which the payment, advert and text-check flows
// and the usage statistics share: the request's JSON text encrypted with LoginAES, its Base64
// text as the body, labelled application/json, POSTed to AccountURL followed by the route.
// Requests and answers are a few hundred bytes, so instead of the download floor each request
// has a connect time-out (15 s) and one deadline for the whole exchange (60 s); nothing is
// retried here.
//
// A flow sends with Exchange and reads the answer with ReadAnswer:
//
//   AccountReply reply;
//   co_await AccountServer::Exchange(AccountUrl(), "/order", json::Write(order), reply);
//   if (!reply.transferred) { /* the flow's own words for a failed transfer */ }
//   const AccountAnswer answer = AccountServer::ReadAnswer("/order", reply.text);
//   if (answer.code == 0) Use(answer.DataJson());

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Routine.h"
#include "engine/Web.h"
#include "util/Json.h"

namespace vell {

// What one exchange gave, read once its transfer ended; the request is released by then.
struct AccountReply {
    // An answer arrived with a status below 400 and, when it is JSON, an integer "code": an
    // answer without one is no answer the flows can judge, so it counts as a failed transfer.
    bool transferred = false;
    bool requested = false;  // the address made a request (trying again can help)
    std::string error;       // why it failed (empty after a completed transfer)
    std::string text;   // the answer's body
};

// An answer that arrived: a JSON text whose integer "code" is 0 on success and whose "data",
// where the route returns a value, is LoginAES cipher text of a JSON text.
struct AccountAnswer {
    std::string route;
    json::Value body;
    int32_t code = 0;

    // The JSON text that "data" holds. Throws (naming the route) when it does not decrypt.
    std::string Data() const;
    // That text parsed. Throws json::JsonError (naming the route) when it is not JSON.
    json::Value DataJson() const;
};

class AccountServer {
public:
    // A request ready to send, or none when `accountUrl` is not an http or https address (the
    // web client would read anything else, an empty address included, as a local file).
    // Encryption failures (text that is not UTF-8, say) throw.
    static std::shared_ptr<engine::WebRequest> Request(const std::string& accountUrl, std::string_view route,
                                                       std::string_view json);

    // Sends `json` to the route and fills `reply` when the transfer ends; a routine awaits it.
    // An address that makes no request is a failed transfer with an error text saying so.
    static engine::Routine Exchange(std::string accountUrl, std::string route, std::string json,
                                    AccountReply& reply);

    // Reads an answer's body. Throws json::JsonError (naming the route, never the body) when it
    // is not JSON or has no 32-bit integer "code" (an absent one included).
    static AccountAnswer ReadAnswer(std::string_view route, std::string_view text);

    // The JSON text that an answer's "data" (LoginAES cipher text in Base64) holds. Throws when
    // it does not decrypt.
    static std::string DecryptData(std::string_view data);

    // The failure text of a completed transfer whose "code" is not 0: "code 7". The request's
    // own error text is empty then, and scripts are owed a reason.
    static std::string CodeText(int32_t code) { return "code " + std::to_string(code); }

    // Answers are small JSON objects; a larger body fails the request.
    static constexpr size_t kMaxAnswerBytes = 1u << 20;

    // The time limits of every account request.
    static constexpr std::chrono::milliseconds kConnectTimeout{15'000};
    static constexpr std::chrono::milliseconds kTotalTimeout{60'000};
    // Tests shorten them; zero brings the limits above back.
    static void SetTimeLimitsForTests(std::chrono::milliseconds connect, std::chrono::milliseconds total);
};

}  // namespace vell
