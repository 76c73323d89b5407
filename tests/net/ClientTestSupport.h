#pragma once

// What the network client's tests share: loopback servers with a behaviour per connection, the
// frames and events a client hands to the scripts, and a fixture that steps the frame loop.

#include <gtest/gtest.h>
#include <poll.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/Loop.h"
#include "net/NetWork.h"
#include "net/NetWorkClient.h"

namespace vell::test {

using asio::ip::tcp;
using namespace std::chrono_literals;

inline std::vector<uint8_t> Bytes(std::string_view s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline std::vector<uint8_t> Frame(std::string_view payload) {
    return NetWork::PackHeadData(Bytes(payload), 4);
}

inline void WriteAll(tcp::socket& s, std::span<const uint8_t> bytes) {
    asio::write(s, asio::buffer(bytes.data(), bytes.size()));
}

// Bytes until the peer closes (true) or nothing for `wait` (false).
inline bool ReadUntilClosed(tcp::socket& s, std::chrono::milliseconds wait = 3000ms) {
    uint8_t buf[4096];
    for (;;) {
        pollfd p{s.native_handle(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
        asio::error_code ec;
        s.read_some(asio::buffer(buf), ec);
        if (ec) return true;
    }
}

inline void Reset(tcp::socket& s) {
    s.set_option(asio::socket_base::linger(true, 0));
    s.close();
}

// Accepts connections on 127.0.0.1 one at a time and runs `behaviour` on each.
class TestServer {
public:
    using Behaviour = std::function<void(tcp::socket&)>;

    explicit TestServer(Behaviour behaviour)
        : m_acceptor(m_io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
          m_behaviour(std::move(behaviour)),
          m_thread([this] { Serve(); }) {}

    ~TestServer() {
        m_stop = true;
        asio::error_code ignored;
        tcp::socket wake(m_io);
        wake.connect(tcp::endpoint(asio::ip::address_v4::loopback(), Port()), ignored);
        m_thread.join();
    }

    uint16_t Port() const { return m_acceptor.local_endpoint().port(); }
    int Accepted() const { return m_accepted.load(); }

private:
    void Serve() {
        for (;;) {
            tcp::socket s(m_io);
            asio::error_code ec;
            m_acceptor.accept(s, ec);
            if (ec || m_stop) return;
            ++m_accepted;
            s.set_option(tcp::no_delay(true));
            try {
                m_behaviour(s);
            } catch (const std::exception&) {
                // The client went away in the middle; the next connection is served anyway.
            }
        }
    }

    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    Behaviour m_behaviour;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

inline void Echo(tcp::socket& s) {
    uint8_t buf[8192];
    for (;;) {
        pollfd p{s.native_handle(), POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return;
        asio::error_code ec;
        const size_t n = s.read_some(asio::buffer(buf), ec);
        if (ec) return;
        asio::write(s, asio::buffer(buf, n), ec);
        if (ec) return;
    }
}

// What the scripts would see, in order: "E1.0" for an event, "F:payload" for a frame.
struct Seen {
    std::vector<std::string> items;
    std::vector<std::string> texts;  // event texts, in order

    void Attach(NetWorkClient* c) {
        c->eventCall = [this](int type, int event, const std::string& text) {
            items.push_back("E" + std::to_string(type) + "." + std::to_string(event));
            texts.push_back(text);
        };
        c->receiveCall = [this](const std::vector<uint8_t>& frame) {
            // The frame arrives with its header, which must announce the rest.
            EXPECT_EQ(Frame(std::string(frame.begin() + 4, frame.end())), frame);
            items.push_back("F:" + std::string(frame.begin() + 4, frame.end()));
        };
    }
};

// Tests run so far in this process (each usually runs in a process of its own).
inline int g_testsInProcess = 0;

class NetClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ++g_testsInProcess;
        engine::Loop::Get().Reset();
        engine::Loop::Get().UseManualClock(0.02);  // one fixed step per frame
    }
    void TearDown() override { engine::Loop::Get().Reset(); }

    // Steps frames until `done` holds, or gives up after `frames` frames.
    static bool StepUntil(const std::function<bool()>& done, int frames = 4000) {
        for (int i = 0; i < frames; ++i) {
            engine::Loop::Get().Frame();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Steps a few frames with pauses, letting anything that would arrive arrive.
    static void StepIdle(int frames = 50) {
        for (int i = 0; i < frames; ++i) {
            engine::Loop::Get().Frame();
            std::this_thread::sleep_for(1ms);
        }
    }
    // Waits, without stepping, until the client holds this many items.
    static bool WaitPending(NetWorkClient* c, size_t events, size_t frames) {
        for (int i = 0; i < 5000; ++i) {
            if (c->PendingEventCount() >= events && c->PendingDataCount() >= frames) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

}  // namespace vell::test
