#pragma once

// The development account server behind `vell serve --account`: the account server's routes as
// the shell speaks them (bodies LoginAES-encrypted with the build's login key, answers
// {"code":N,"data":<LoginAES Base64>}) and a stand-in for the moderation service, so a game's
// payment, advert, text-check and statistics paths run on a desktop. No HTTP here: the command
// hands each POST in and sends back the answer.
//
// Routes: "/order" gives a new order number and remembers it; "/google/charge" accepts a known
// order once; "/adOrder" gives an integer order number; "/adCallBack" settles a known, unsettled
// advert order; "/st/checkText" checks "toCheck" against the banned words; the six statistics
// routes record and answer {"code":0}; "/test/matchService.do" checks the moderation request
// ("app", "sig", query and body alike, "byPinyin") and answers {} or the words it found.
// Answer codes: 0 success, 1 a request that does not read, 2 an unknown order, 3 an order already
// charged or settled.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vell::app {

// A queued fault answer for one route, taken before the normal answers.
struct AccountFault {
    enum class Kind { Status, Code, Garbage, Undecryptable, Reset };
    Kind kind = Kind::Status;
    int value = 0;  // the HTTP status or the code
};

// A malformed faults file: what() is "FILE:LINE: message".
class AccountFaultsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AccountService {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        bool reset = false;  // close the connection before the answer ends
        std::string note;    // why a request was refused, for the server's own output
    };

    using Faults = std::map<std::string, std::deque<AccountFault>>;

    // Lines of "ROUTE FAULT [VALUE]": "status N", "code N", "garbage", "undecryptable",
    // "reset"; blank lines and lines starting with "#" are skipped. Throws AccountFaultsError.
    static Faults ReadFaults(std::string_view text, const std::string& fileName);
    // One word a line; blank lines and "#" lines skipped.
    static std::vector<std::string> ReadWords(std::string_view text);

    static bool IsRoute(std::string_view path);

    // `journal`, when given, receives one JSON line per request: its route and the request as
    // the server read it (decrypted; the moderation request's query and body).
    AccountService(std::vector<std::string> banned, Faults faults, std::ostream* journal);

    // One POST: the path, the raw query (after "?"), the body. Safe from any thread.
    Answer Handle(const std::string& path, const std::string& query, const std::string& body);

private:
    Answer Account(const std::string& route, const std::string& body);
    Answer Moderation(const std::string& query, const std::string& body);
    bool TakeFault(const std::string& route, AccountFault& fault);
    std::vector<std::string> Hits(std::string_view text) const;
    void Journal(const std::string& line);

    std::mutex mutex_;
    std::vector<std::string> banned_;  // lower-case ASCII letters, as the texts are compared
    Faults faults_;
    std::ostream* journal_;
    int64_t nextOrder_ = 1001;
    std::set<std::string> orders_, charged_;
    int64_t nextAdOrder_ = 5001;
    std::set<int64_t> adOrders_, settled_;
};

}  // namespace vell::app
