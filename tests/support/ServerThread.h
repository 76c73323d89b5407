#pragma once

// Runs a test's cpp-httplib server on a loopback port of the system's choosing, on a thread of
// its own. Start() returns once the server accepts, so Stop() (or the destructor) always finds
// it running: a stop that came before the accept loop had begun would be lost, and the wait for
// the thread would never end.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace vell::test {

class ServerThread {
public:
    ServerThread() = default;
    ~ServerThread() { Stop(); }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    // Binds `server`, its routes and settings made, to 127.0.0.1 and runs it; the port.
    int Start(httplib::Server& server) {
        server_ = &server;
        port_ = server.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("the test's server cannot listen on loopback");
        thread_ = std::thread([this] {
            server_->listen_after_bind();
            ended_ = true;
        });
        while (!server.is_running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return port_;
    }

    // Ends the server and waits for its thread; again is nothing.
    void Stop() {
        if (!thread_.joinable()) return;
        server_->stop();
        thread_.join();
    }

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server* server_ = nullptr;
    int port_ = 0;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

}  // namespace vell::test
