// The account-server request form, read back by a loopback server that decrypts it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "crypto/LoginAES.h"
#include "engine/Loop.h"
#include "engine/Web.h"
#include "sdk/AccountServer.h"
#include "support/ServerThread.h"

using namespace vell;

TEST(AccountServer, PostsTheEncryptedJsonToTheRoute) {
    httplib::Server server;
    server.set_keep_alive_max_count(1);  // one request per connection: stop() need not wait
    std::string route, contentType, decrypted;
    server.Post(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        route = req.path;
        contentType = req.get_header_value("Content-Type");
        decrypted = LoginAES::AESDecrypt(req.body);
        res.set_content(R"({"code":0,"data":")" + LoginAES::AESEncrypt(R"({"orderId":"o-1"})") + "\"}",
                        "application/json");
    });
    test::ServerThread http;
    const int port = http.Start(server);
    engine::Loop::Get().Reset();
    engine::Loop::Get().UseManualClock();

    auto request = AccountServer::Request("http://127.0.0.1:" + std::to_string(port) + "/base", "/order",
                                          R"({"configId":"gem","rid":"r1","packageId":22})");
    ASSERT_TRUE(request);
    request->Send();
    for (int i = 0; i < 3000 && !request->isDone(); ++i) {
        engine::Loop::Get().Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    http.Stop();
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(route, "/base/order");
    EXPECT_EQ(contentType, "application/json");
    EXPECT_EQ(decrypted, R"({"configId":"gem","rid":"r1","packageId":22})");
    const std::string answer = request->downloadHandlerText();
    const std::string data = answer.substr(answer.find(R"("data":")") + 8, answer.rfind('"') - answer.find(R"("data":")") - 8);
    EXPECT_EQ(AccountServer::DecryptData(data), R"({"orderId":"o-1"})");
    engine::Loop::Get().Reset();
}

// Only http and https addresses make a request: the web client reads anything else as a local file.
TEST(AccountServer, RefusesAddressesThatAreNotWebAddresses) {
    for (const char* url : {"", "/tmp/acc", "file:///tmp/acc", "ftp://host", "HTTP:/x"})
        EXPECT_FALSE(AccountServer::Request(url, "/event", "{}")) << url;
    EXPECT_TRUE(AccountServer::Request("HTTPS://acc.example", "/event", "{}"));
}

namespace {

// A loopback account server whose answer to every route comes `delay` late, or when released.
class SlowServer {
public:
    explicit SlowServer(std::chrono::milliseconds delay) {
        server_.set_keep_alive_max_count(1);
        server_.Post(R"(/.*)", [this, delay](const httplib::Request&, httplib::Response& res) {
            const auto end = std::chrono::steady_clock::now() + delay;
            while (!released_ && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content(R"({"code":0})", "application/json");
        });
        http_.Start(server_);
    }
    ~SlowServer() {
        released_ = true;  // an answer still waiting ends now, so the stop need not wait for it
        http_.Stop();
    }
    std::string url() const { return http_.url(); }

private:
    httplib::Server server_;
    std::atomic<bool> released_{false};
    test::ServerThread http_;
};

// Sends one account request and runs frames until it ends.
std::shared_ptr<engine::WebRequest> Exchange(const std::string& url) {
    engine::Loop::Get().Reset();
    engine::Loop::Get().UseManualClock();
    auto request = AccountServer::Request(url, "/adCallBack", R"({"packageId":22,"o":1,"s":1})");
    request->Send();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!request->isDone() && std::chrono::steady_clock::now() < end) {
        engine::Loop::Get().Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return request;
}

}  // namespace

// An answer that takes its time is no slow download: the web client's low-speed floor (scaled
// here to 1 s) does not apply to account requests.
TEST(AccountServer, SlowAnswersAreNotCutOffByTheDownloadFloor) {
    engine::WebClient::SetLowSpeedFloor(1000, 1);
    SlowServer server(std::chrono::milliseconds(2500));
    auto request = Exchange(server.url());
    engine::WebClient::SetLowSpeedFloor(1024, 30);
    EXPECT_EQ(request->result(), engine::WebResult::Success) << request->error();
    EXPECT_EQ(request->downloadHandlerText(), R"({"code":0})");
    engine::Loop::Get().Reset();
}

// A server that never answers still ends the exchange: one deadline for all of it (shortened here).
TEST(AccountServer, AnExchangeHasOneDeadline) {
    AccountServer::SetTimeLimitsForTests(std::chrono::milliseconds(1000), std::chrono::milliseconds(1000));
    SlowServer server(std::chrono::seconds(30));
    auto request = Exchange(server.url());
    AccountServer::SetTimeLimitsForTests({}, {});
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->result(), engine::WebResult::ConnectionError);
    EXPECT_NE(request->error().find("Timeout"), std::string::npos) << request->error();
    engine::Loop::Get().Reset();
}
