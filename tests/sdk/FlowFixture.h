#pragma once

// The SDK flows against a loopback server that plays the account server and the moderation
// service: it keeps every request (route, query, Content-Type, the JSON as the server reads it:
// decrypted with the login key, or the moderation body as sent) and answers each route from a
// queue the test fills.

#include <httplib.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SdkFixture.h"
#include "crypto/LoginAES.h"
#include "engine/Web.h"
#include "sdk/SdkHelper.h"
#include "support/ServerThread.h"

namespace vell::test {

class FakeServer {
public:
    struct Seen {
        std::string path, query, contentType, json;
    };
    struct Reply {
        int status = 200;
        std::string body;
        bool reset = false;  // headers, then the connection ends before the body
    };

    static Reply Code(int code) { return {200, "{\"code\":" + std::to_string(code) + "}"}; }
    static Reply Data(const std::string& json) {
        return {200, "{\"code\":0,\"data\":\"" + LoginAES::AESEncrypt(json) + "\"}"};
    }
    static Reply Status(int status) { return {status, "{\"code\":0}"}; }
    static Reply Reset() { return {200, "", true}; }
    static Reply Body(std::string body) { return {200, std::move(body)}; }

    FakeServer() {
        server_.set_keep_alive_max_count(1);  // one request per connection: stop() need not wait
        server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            Seen s;
            s.path = req.path;
            if (size_t q = req.target.find('?'); q != std::string::npos) s.query = req.target.substr(q + 1);
            s.contentType = req.get_header_value("Content-Type");
            try {
                s.json = s.path == SdkHelper::kModerationPath ? req.body : LoginAES::AESDecrypt(req.body);
            } catch (const std::exception&) {
                s.json = "<does not decrypt>";
            }
            Reply r = Code(0);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back(s);
                auto& queue = replies_[s.path];
                if (!queue.empty()) {
                    r = queue.front();
                    queue.pop_front();
                }
            }
            res.status = r.status;
            if (r.reset)
                res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
            else
                res.set_content(r.body, "application/json");
        });
        thread_.Start(server_);
    }
    ~FakeServer() { thread_.Stop(); }  // before the members its routes use go

    std::string url() const { return thread_.url(); }
    void Answer(const std::string& route, Reply r) {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_[route].push_back(std::move(r));
    }
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    httplib::Server server_;
    ServerThread thread_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
    std::map<std::string, std::deque<Reply>> replies_;
};

// The SDK role with its two addresses pointed at the test's server.
class FlowHelper : public SdkHelper {
public:
    std::string accountUrl, moderationOrigin;

protected:
    std::string AccountUrl() const override { return accountUrl; }
    std::string ModerationOrigin() const override { return moderationOrigin; }
};

class FlowTest : public SdkTest {
protected:
    // The launcher's SDK role on the test's server; the script's reports land in `reports`
    // as "Callback=text".
    FlowHelper* Start(const std::string& script = "") {
        FlowHelper* h = Launch<FlowHelper>(R"(
            reports = {}
            for _, name in ipairs({'LuaPaySuccessCall', 'LuaPayFailCall', 'LuaReceiveAdCall', 'LuaCheckTextCall'}) do
                _G[name] = function(text) reports[#reports + 1] = name .. '=' .. text end
            end
        )" + script);
        h->accountUrl = server.url();
        h->moderationOrigin = server.url();
        return h;
    }

    // Frames until `done` holds (at most 10 s of real time).
    static bool FramesUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Frames until the engine has no transfer left, and one more for the routine to resume.
    static void Settle() {
        FramesUntil([] { return engine::WebClient::Get().ActiveTransfers() == 0; });
        Frames(2);
    }

    std::vector<std::string> Reports() {
        std::vector<std::string> out;
        const int n = std::stoi(Eval("#reports"));
        for (int i = 1; i <= n; ++i) out.push_back(Eval("reports[" + std::to_string(i) + "]"));
        return out;
    }

    // The flows' own lines, in order.
    std::vector<std::string> FlowLines() const {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            for (const char* prefix : {"order - ", "charge - ", "CheckText", "PlayAdEnd - "})
                if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    FakeServer server;
};

}  // namespace vell::test
