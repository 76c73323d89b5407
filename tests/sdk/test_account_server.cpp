// The account-server request form, read back by a loopback server that decrypts it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "crypto/LoginAES.h"
#include "engine/Loop.h"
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
