/*
 * Answers requests in memory and does no networking itself. Handle takes the mutex, refuses
 * unknown paths and passes the rest to Moderation or Account. Both decode the request and journal
 * it, then take a queued fault if the route has one, and only then apply the route's own rules.
 * ReadFaults and ReadWords turn text into the fault queues and banned words that the constructor
 * takes. The order sets last as long as the object and are never cleared, so a charge or advert
 * callback succeeds only on the object that issued its number.
 */
#include "AccountService.h"

#include <algorithm>
#include <optional>

#include "crypto/LoginAES.h"
#include "util/Digest.h"
#include "util/Json.h"
#include "util/Number.h"
#include "vell/BuildSettings.h"

namespace vell::app {

namespace {

constexpr int kOk = 0;
constexpr int kBadRequest = 1;
constexpr int kUnknownOrder = 2;
constexpr int kAlreadyDone = 3;

constexpr const char* kModerationPath = "/test/matchService.do";
constexpr const char* kModerationApp = "qorpa";

constexpr std::string_view kStatisticsRoutes[] = {"/appStartUp", "/loadingStart", "/loadingEnd",
                                                  "/event",      "/appforce",     "/errevent"};
// A route added here passes IsRoute, but Account treats it as a text check, its last else, until
// it gets a branch of its own there.
constexpr std::string_view kAccountRoutes[] = {"/order", "/google/charge", "/adOrder", "/adCallBack",
                                               "/st/checkText"};

bool IsStatisticsRoute(std::string_view route) {
    return std::find(std::begin(kStatisticsRoutes), std::end(kStatisticsRoutes), route) != std::end(kStatisticsRoutes);
}

// Only A to Z change. The bytes of multi-byte UTF-8 characters stay as they are.
std::string LowerAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The views point into text, which must outlive them. Empty lines are kept so that ReadFaults can
// count line numbers, but a final newline adds no line: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Blanks at the end of a line leave start equal to i, and no empty word is added.
        // ReadFaults relies on this when it reads the first character of w[0].
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::string CodeAnswer(int code) { return json::Write(json::Value{{"code", code}}); }

// The data is written as JSON, encrypted and then placed as one string in the outer JSON, so a
// reader has to decrypt it and parse a second time.
std::string DataAnswer(const json::Value& data) {
    return json::Write(json::Value{{"code", kOk}, {"data", LoginAES::AESEncrypt(json::Write(data))}});
}

// The code in the body is 1 whatever the HTTP status, and the reason goes into both the body and
// the note.
AccountService::Answer Refused(int status, const std::string& why) {
    AccountService::Answer a;
    a.status = status;
    a.body = json::Write(json::Value{{"code", kBadRequest}, {"error", why}});
    a.note = why;
    return a;
}

// Gives nothing when a percent sign is not followed by two hex digits. A plus sign stays a plus
// sign and does not become a space.
std::optional<std::string> PercentDecode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // The length test comes first because it keeps the two reads after it inside the text.
        // "%4" fails it, as i + 2 equals the size 2; "%41" passes and gives 4 * 16 + 1 = 65, the
        // letter A.
        if (i + 2 >= text.size() || hex(text[i + 1]) < 0 || hex(text[i + 2]) < 0) return std::nullopt;
        out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
        i += 2;
    }
    return out;
}

}  // namespace

bool AccountService::IsRoute(std::string_view path) {
    return IsStatisticsRoute(path) || path == kModerationPath ||
           std::find(std::begin(kAccountRoutes), std::end(kAccountRoutes), path) != std::end(kAccountRoutes);
}

AccountService::Faults AccountService::ReadFaults(std::string_view text, const std::string& fileName) {
    Faults faults;
    int lineNo = 0;
    for (std::string_view line : Lines(text)) {
        ++lineNo;
        const std::vector<std::string_view> w = Words(line);
        if (w.empty() || w[0].front() == '#') continue;
        // Throws out of ReadFaults, so the code after a check can rely on what was checked. One
        // bad line discards the faults already read.
        auto fail = [&](const std::string& why) {
            throw AccountFaultsError(fileName + ":" + std::to_string(lineNo) + ": " + why);
        };
        if (!IsRoute(w[0])) fail("unknown route \"" + std::string(w[0]) + "\"");
        if (w.size() < 2) fail("a fault is missing after the route");
        AccountFault f;
        const std::string_view kind = w[1];
        // The number of words the line may have, its route included: 2 for a bare fault, 3 for one
        // with a number. For "/order code 7 x" it becomes 3, so w[3], the "x", is reported.
        size_t words = 2;
        if (kind == "status" || kind == "code") {
            words = 3;
            if (w.size() < 3) fail("\"" + std::string(kind) + "\" needs a number");
            const auto n = ParseInteger<int>(w[2]);
            if (!n) fail("\"" + std::string(w[2]) + "\" is not a number");
            if (kind == "status" && (*n < 400 || *n > 599)) fail("a fault status must be from 400 to 599");
            if (kind == "code" && *n == 0) fail("a fault code must not be 0 (that is the normal answer)");
            f.kind = kind == "status" ? AccountFault::Kind::Status : AccountFault::Kind::Code;
            f.value = *n;
        } else if (kind == "garbage") {
            f.kind = AccountFault::Kind::Garbage;
        } else if (kind == "undecryptable") {
            f.kind = AccountFault::Kind::Undecryptable;
        } else if (kind == "reset") {
            f.kind = AccountFault::Kind::Reset;
        } else {
            fail("unknown fault \"" + std::string(kind) + "\" (status N, code N, garbage, undecryptable, reset)");
        }
        if (w.size() > words) fail("unexpected \"" + std::string(w[words]) + "\" after the fault");
        // Several lines for one route queue up in the order of the text, and TakeFault hands them
        // out in that order.
        faults[std::string(w[0])].push_back(f);
    }
    return faults;
}

// Blanks are trimmed only at the ends, so a line holding two words is one entry and has to occur
// in a text with its inner blank.
std::vector<std::string> AccountService::ReadWords(std::string_view text) {
    std::vector<std::string> words;
    for (std::string_view line : Lines(text)) {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (!line.empty() && line.front() != '#') words.emplace_back(line);
    }
    return words;
}

AccountService::AccountService(std::vector<std::string> banned, Faults faults, std::ostream* journal)
    : faults_(std::move(faults)), journal_(journal) {
    // Hits lower-cases only the text it searches, so the words must be stored in lower case. An
    // empty word would be found in every text; ReadWords yields none.
    for (const std::string& w : banned) banned_.push_back(LowerAscii(w));
}

AccountService::Answer AccountService::Handle(const std::string& path, const std::string& query,
                                              const std::string& body) {
    // Held for the whole request, because the order numbers, sets, fault queues and journal are
    // shared. The private methods rely on it and must not lock it again, as std::mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!IsRoute(path)) {
        Answer a = Refused(404, "no such route");
        a.note = "no such route: " + path;
        return a;
    }
    if (path == kModerationPath) return Moderation(query, body);
    return Account(path, body);
}

// Removes the oldest fault of the route, so each one affects a single request and normal answers
// return once the queue is empty. On false, fault is left unchanged.
bool AccountService::TakeFault(const std::string& route, AccountFault& fault) {
    auto it = faults_.find(route);
    if (it == faults_.end() || it->second.empty()) return false;
    fault = it->second.front();
    it->second.pop_front();
    return true;
}

void AccountService::Journal(const std::string& line) {
    if (!journal_) return;
    *journal_ << line << '\n';
    // Flushed line by line, so that someone following the journal sees a request without waiting
    // for the stream's buffer to fill.
    journal_->flush();
}

// A word counts wherever it occurs, even inside a longer one: "cat" is found in "Concatenate". The
// result holds the stored lower-case words in list order, not the spelling of the text.
std::vector<std::string> AccountService::Hits(std::string_view text) const {
    const std::string lower = LowerAscii(text);
    std::vector<std::string> hits;
    for (const std::string& w : banned_)
        if (lower.find(w) != std::string::npos) hits.push_back(w);
    return hits;
}

AccountService::Answer AccountService::Account(const std::string& route, const std::string& body) {
    json::Value request;
    try {
        const std::string text = LoginAES::AESDecrypt(body);
        try {
            request = json::Parse(text);
        } catch (const json::JsonError&) {
            request = text;  // kept as the text it was, for the journal
        }
    } catch (const std::exception& e) {
        Journal(json::Write(json::Value{{"route", route}, {"error", "the body does not decrypt"}}));
        // Returns before TakeFault, so a body that does not decrypt leaves the queued faults for
        // later requests.
        return Refused(400, route + ": the body does not decrypt with the login key (" + e.what() + ")");
    }
    Journal(json::Write(json::Value{{"route", route}, {"request", request}}));

    Answer a;
    if (AccountFault f; TakeFault(route, f)) {
        switch (f.kind) {
            case AccountFault::Kind::Status:
                a.status = f.value;
                a.body = "fault: status " + std::to_string(f.value);
                a.contentType = "text/plain";
                break;
            case AccountFault::Kind::Code: a.body = CodeAnswer(f.value); break;
            case AccountFault::Kind::Garbage:
                a.body = "<html>not JSON</html>";
                a.contentType = "text/html";
                break;
            case AccountFault::Kind::Undecryptable:
                a.body = json::Write(json::Value{{"code", kOk}, {"data", "not-login-aes"}});
                break;
            case AccountFault::Kind::Reset: a.reset = true; break;
        }
        a.note = route + ": answered with a queued fault";
        return a;
    }

    // Comes before the object test, so a statistics body that decrypts to plain text or a JSON
    // array still gets code 0.
    if (IsStatisticsRoute(route)) {
        a.body = CodeAnswer(kOk);
        return a;
    }
    if (!request.is_object()) {
        a.body = CodeAnswer(kBadRequest);
        a.note = route + ": the request is not a JSON object";
        return a;
    }
    try {
        if (route == "/order") {
            const std::string orderId = "O" + std::to_string(nextOrder_++);
            orders_.insert(orderId);
            a.body = DataAnswer(json::Value{{"orderId", orderId}});
        } else if (route == "/google/charge") {
            const std::string orderId = json::ReadText(request, "orderid");
            // Once "/order" has given out O1001, its first charge gets 0 and is recorded, and a
            // second gets 3. A number never given out gets 2 and is not recorded, so charged_
            // stays a subset of orders_.
            const int code = !orders_.count(orderId) ? kUnknownOrder : charged_.count(orderId) ? kAlreadyDone : kOk;
            if (code == kOk) charged_.insert(orderId);
            a.body = CodeAnswer(code);
        } else if (route == "/adOrder") {
            const int64_t orderId = nextAdOrder_++;
            adOrders_.insert(orderId);
            a.body = DataAnswer(json::Value{{"orderId", orderId}});
        } else if (route == "/adCallBack") {
            const int64_t orderId = json::ReadInt64(request, "o");
            // The same rule as for a charge, but with integer keys: 5001 gets 0 once and 3 after
            // that.
            const int code = !adOrders_.count(orderId) ? kUnknownOrder : settled_.count(orderId) ? kAlreadyDone : kOk;
            if (code == kOk) settled_.insert(orderId);
            a.body = CodeAnswer(code);
        } else {  // "/st/checkText"
            const std::vector<std::string> hits = Hits(json::ReadText(request, "toCheck"));
            a.body = DataAnswer(json::Value{{"pass", hits.empty()}, {"hits", hits}});
        }
    } catch (const json::JsonError& e) {
        // The HTTP status stays 200 here; only the code in the body tells the caller that the
        // request was refused.
        a.body = CodeAnswer(kBadRequest);
        a.note = route + ": " + e.what();
    }
    return a;
}

AccountService::Answer AccountService::Moderation(const std::string& query, const std::string& body) {
    // The query's pairs in their order, decoded.
    json::Value pairs = json::Value::array();
    bool queryReads = true;
    // Stops at the first pair that has no equals sign or does not decode, which includes the empty
    // pair in "a=1&&b=2". The pairs before it still reach the journal, and the refusal waits until
    // after the fault check.
    for (std::string_view rest = query; queryReads && !rest.empty();) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        // Only the first equals sign splits the pair, so "a=b=c" is the name "a" with the value
        // "b=c".
        const size_t eq = pair.find('=');
        auto name = PercentDecode(pair.substr(0, eq));
        auto value = PercentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!name || !value || eq == std::string_view::npos) queryReads = false;
        else pairs.push_back(json::Value::array({*name, *value}));
    }
    json::Value request;
    bool bodyReads = true;
    try {
        request = json::Parse(body);
    } catch (const json::JsonError&) {
        request = body;
        bodyReads = false;
    }
    Journal(json::Write(json::Value{{"route", kModerationPath}, {"query", pairs}, {"request", request}}));

    if (AccountFault f; TakeFault(kModerationPath, f)) {
        Answer a;
        switch (f.kind) {
            case AccountFault::Kind::Status: a.status = f.value; break;
            case AccountFault::Kind::Reset: a.reset = true; break;
            default: break;  // any other fault is an answer that is not {}
        }
        // Every kind but Code gets the body that is not JSON, so a queued status 503 carries it
        // too.
        a.body = f.kind == AccountFault::Kind::Code ? CodeAnswer(f.value) : "<html>not JSON</html>";
        a.note = std::string(kModerationPath) + ": answered with a queued fault";
        return a;
    }

    if (!queryReads) return Refused(400, "the query does not read");
    if (!bodyReads || !request.is_object()) return Refused(400, "the body is not a JSON object");
    if (pairs.empty() || pairs.back() != json::Value::array({"byPinyin", "true"}))
        return Refused(400, "the query does not end with byPinyin=true");
    json::Value members = json::Value::array();
    for (auto it = request.begin(); it != request.end(); ++it) {
        if (!it.value().is_string()) return Refused(400, "member \"" + it.key() + "\" of the body is not a text");
        members.push_back(json::Value::array({it.key(), it.value()}));
    }
    // The closing byPinyin pair belongs to the query alone and has to go before the comparison.
    // The test above ensures that there is a last pair to erase.
    pairs.erase(pairs.end() - 1);
    // Arrays compare element by element, so the decoded pairs must match the body's members in
    // order as well as in name and value.
    if (pairs != members) return Refused(400, "the query and the body do not agree");
    if (json::ReadText(request, "app") != kModerationApp) return Refused(403, "\"app\" is not " + std::string(kModerationApp));
    const std::string toCheck = json::ReadText(request, "toCheck");
    // The signature is the MD5 of the key directly followed by the decoded text, with nothing
    // between them. The comparison is exact, so the hex digits must have the letter case that
    // Md5Hex writes.
    if (json::ReadText(request, "sig") != Md5Hex(std::string(build::ModerationKey) + toCheck))
        return Refused(403, "\"sig\" does not match the moderation key and \"toCheck\"");

    Answer a;
    const std::vector<std::string> hits = Hits(toCheck);
    a.body = hits.empty() ? "{}" : json::Write(json::Value{{"hits", hits}});
    return a;
}

}  // namespace vell::app
