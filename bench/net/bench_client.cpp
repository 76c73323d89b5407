// Round trips of frames through a loopback echo server: the network client (socket thread, queues,
// pooled items, delivery in the fixed step) against a plain Asio client on the same server. Both
// keep the same window of frames in flight, gather queued sends into one write and read at most
// 8 KiB at a time, the client's receive size. The plain client reading 64 KiB at a time shows what
// that receive size costs by itself. The closing lines give each figure against the plain client,
// both medians of this run. "main ns/frame" is the main thread's time per frame delivered.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/Loop.h"
#include "net/NetWork.h"
#include "net/NetWorkClient.h"
#include "script/Binding.h"
#include "script/Lua.h"
#include "shell/Shell.h"
#include "support/MedianReporter.h"

namespace {

using asio::ip::tcp;

constexpr int kWindow = 64;
constexpr int kFramesPerIteration = 2048;

// Echoes every byte back, one session per connection, on its own thread.
class EchoServer {
public:
    EchoServer() : m_acceptor(m_io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        Accept();
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~EchoServer() {
        m_io.stop();
        m_thread.join();
    }
    uint16_t Port() const { return m_acceptor.local_endpoint().port(); }

private:
    struct Session : std::enable_shared_from_this<Session> {
        explicit Session(tcp::socket s) : socket(std::move(s)) {}
        void Read() {
            socket.async_read_some(asio::buffer(buf),
                                   [self = shared_from_this()](asio::error_code ec, size_t n) {
                                       if (ec) return;
                                       asio::async_write(self->socket, asio::buffer(self->buf.data(), n),
                                                         [self](asio::error_code ec, size_t) {
                                                             if (!ec) self->Read();
                                                         });
                                   });
        }
        tcp::socket socket;
        std::vector<uint8_t> buf = std::vector<uint8_t>(64 * 1024);
    };

    void Accept() {
        m_acceptor.async_accept([this](asio::error_code ec, tcp::socket s) {
            if (ec) return;
            s.set_option(tcp::no_delay(true));
            std::make_shared<Session>(std::move(s))->Read();
            Accept();
        });
    }

    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::thread m_thread;
};

EchoServer& Server() {
    static EchoServer server;
    return server;
}

std::vector<uint8_t> MakeFrame(size_t payload) {
    return vell::NetWork::PackHeadData(std::vector<uint8_t>(payload, 0x5A), 4);
}

// The main thread's time in frames that delivered something, per frame delivered.
class MainThreadTime {
public:
    template <class Delivered>
    void Step(engine::Loop& loop, const Delivered& delivered) {
        const auto start = std::chrono::steady_clock::now();
        loop.Frame();
        if (const auto n = delivered(); n > 0) {
            m_busy += std::chrono::steady_clock::now() - start;
            m_frames += n;
        }
    }
    void Report(benchmark::State& state) const {
        if (m_frames > 0)
            state.counters["main ns/frame"] = std::chrono::duration<double, std::nano>(m_busy).count() / m_frames;
    }

private:
    std::chrono::steady_clock::duration m_busy{};
    long m_frames = 0;
};

// The baseline: one thread running its own io_context, frames cut out of the stream in place.
class PlainClient {
public:
    PlainClient(std::vector<uint8_t> frame, size_t readSize)
        : m_socket(m_io), m_frame(std::move(frame)), m_readSize(readSize) {
        m_socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), Server().Port()));
        m_socket.set_option(tcp::no_delay(true));
        Read();
    }

    // Sends `frames` frames, `kWindow` in flight, and returns once all came back.
    void RoundTrips(int frames) {
        m_received = 0;
        m_toSend = frames;
        for (int i = 0; i < kWindow && m_toSend > 0; ++i) Send();
        m_io.restart();
        while (m_received < frames) m_io.run_one();
    }

private:
    void Send() {
        --m_toSend;
        m_out.push_back(&m_frame);
        if (!m_writing) Write();
    }
    void Write() {
        std::vector<asio::const_buffer> buffers;
        for (size_t i = 0; i < m_out.size() && i < 64; ++i) buffers.emplace_back(asio::buffer(*m_out[i]));
        m_inWrite = buffers.size();
        m_writing = true;
        asio::async_write(m_socket, buffers, [this](asio::error_code ec, size_t) {
            m_writing = false;
            if (ec) return;
            m_out.erase(m_out.begin(), m_out.begin() + static_cast<long>(m_inWrite));
            if (!m_out.empty()) Write();
        });
    }
    void Read() {
        m_socket.async_read_some(
            asio::buffer(m_buf.data() + m_have, std::min(m_readSize, m_buf.size() - m_have)),
            [this](asio::error_code ec, size_t n) {
                if (ec) return;
                m_have += n;
                Frames();
                Read();
            });
    }
    void Frames() {
        size_t at = 0;
        while (m_have - at >= 4) {
            uint32_t length;
            std::memcpy(&length, m_buf.data() + at, 4);
            if (m_have - at < 4 + length) break;
            at += 4 + length;
            ++m_received;
            if (m_toSend > 0) Send();
        }
        std::memmove(m_buf.data(), m_buf.data() + at, m_have - at);
        m_have -= at;
    }

    asio::io_context m_io;
    tcp::socket m_socket;
    std::vector<uint8_t> m_frame;
    size_t m_readSize;
    std::deque<const std::vector<uint8_t>*> m_out;
    size_t m_inWrite = 0;
    bool m_writing = false;
    std::vector<uint8_t> m_buf = std::vector<uint8_t>(128 * 1024);
    size_t m_have = 0;
    int m_received = 0;
    int m_toSend = 0;
};

void BM_PlainAsio(benchmark::State& state) {
    PlainClient client(MakeFrame(static_cast<size_t>(state.range(0))), static_cast<size_t>(state.range(1)));
    for (auto _ : state) client.RoundTrips(kFramesPerIteration);
    state.SetItemsProcessed(state.iterations() * kFramesPerIteration);
}

void BM_NetWorkClient(benchmark::State& state) {
    engine::Loop& loop = engine::Loop::Get();
    loop.Reset();
    loop.UseManualClock(loop.FixedDeltaTime());  // one fixed step, one delivery, per frame
    const std::vector<uint8_t> frame = MakeFrame(static_cast<size_t>(state.range(0)));

    vell::NetWorkClient* client = vell::NetWorkClient::Builder();
    bool connected = false;
    client->eventCall = [&](int type, int, const std::string& text) {
        if (type != 1) state.SkipWithError(text.c_str());
        connected = true;
    };
    int received = 0;
    int toSend = 0;
    client->receiveCall = [&](const std::vector<uint8_t>&) {
        ++received;
        if (toSend > 0) {
            --toSend;
            vell::NetWorkClient::Send(client, frame);
        }
    };
    vell::NetWorkClient::Connect(client, "127.0.0.1", Server().Port());
    while (!connected) loop.Frame();

    MainThreadTime main;
    for (auto _ : state) {
        received = 0;
        toSend = kFramesPerIteration;
        for (int i = 0; i < kWindow; ++i) {
            --toSend;
            vell::NetWorkClient::Send(client, frame);
        }
        while (received < kFramesPerIteration) {
            const int before = received;
            main.Step(loop, [&] { return received - before; });
            if (received == before) std::this_thread::yield();  // let the network thread run
        }
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerIteration);
    main.Report(state);
    vell::NetWorkClient::Close(client);
    vell::NetWorkClient::Remove(client);
    loop.Reset();
}

// Arguments: payload bytes, bytes read at most at a time.
// The same through the script rows, with a Lua receiveCall that sends the next frame.
void BM_NetWorkClientLua(benchmark::State& state) {
    engine::Loop& loop = engine::Loop::Get();
    loop.Reset();
    loop.UseManualClock(loop.FixedDeltaTime());
    vell::bind::Registry reg;
    vell::shell::RegisterAll(reg);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    reg.Install(L);
    auto run = [L](const std::string& code) {
        vell::LoadChunk(L, code, "bench.lua");
        vell::PCall(L, 0, 0);
    };
    auto global = [L](const char* name) {
        lua_getglobal(L, name);
        const lua_Integer v = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return v;
    };
    run("size, port, window = " + std::to_string(state.range(0)) + ", " + std::to_string(Server().Port()) +
        ", " + std::to_string(kWindow));
    run(R"(
        local NetWork, NetWorkClient = Vell.NetWork, Vell.NetWorkClient
        frame = NetWork.PackHeadData(string.rep('Z', size), 4)
        received, toSend, connected = 0, 0, 0
        client = NetWorkClient.Builder()
        client.eventCall = function(type) connected = type == 1 and 1 or -1 end
        client.receiveCall = function(f)
            received = received + 1
            if toSend > 0 then
                toSend = toSend - 1
                NetWorkClient.Send(client, frame)
            end
        end
        NetWorkClient.Connect(client, '127.0.0.1', port)
        function Round(n)
            received, toSend = 0, n - window
            for _ = 1, window do NetWorkClient.Send(client, frame) end
        end
    )");
    while (global("connected") == 0) loop.Frame();
    if (global("connected") < 0) state.SkipWithError("no connection");

    const std::string round = "Round(" + std::to_string(kFramesPerIteration) + ")";
    MainThreadTime main;
    for (auto _ : state) {
        run(round);
        lua_Integer received = 0;
        while (received < kFramesPerIteration) {
            main.Step(loop, [&] { return global("received") - received; });
            const lua_Integer now = global("received");
            if (now == received) std::this_thread::yield();
            received = now;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerIteration);
    main.Report(state);
    run("Vell.NetWorkClient.Close(client) Vell.NetWorkClient.Remove(client)");
    loop.Reset();
    lua_close(L);
}

// Names carry the frame size, since the closing ratios find medians by name.
constexpr int kRepetitions = 7;
#define VELL_ROUND_TRIP(fn, name, ...) \
    BENCHMARK(fn)->Name(name)->Args({__VA_ARGS__})->UseRealTime()->Repetitions(kRepetitions)->DisplayAggregatesOnly(true)
VELL_ROUND_TRIP(BM_PlainAsio, "BM_PlainAsio64B", 64, 8192);
VELL_ROUND_TRIP(BM_PlainAsio, "BM_PlainAsio16KiB", 16 * 1024, 8192);
VELL_ROUND_TRIP(BM_PlainAsio, "BM_PlainAsio64BRead64KiB", 64, 64 * 1024);
VELL_ROUND_TRIP(BM_PlainAsio, "BM_PlainAsio16KiBRead64KiB", 16 * 1024, 64 * 1024);
VELL_ROUND_TRIP(BM_NetWorkClient, "BM_NetWorkClient64B", 64);
VELL_ROUND_TRIP(BM_NetWorkClient, "BM_NetWorkClient16KiB", 16 * 1024);
VELL_ROUND_TRIP(BM_NetWorkClientLua, "BM_NetWorkClientLua64B", 64);
VELL_ROUND_TRIP(BM_NetWorkClientLua, "BM_NetWorkClientLua16KiB", 16 * 1024);
#undef VELL_ROUND_TRIP

}  // namespace

int main(int argc, char** argv) {
    vell::bench::InitializeInterleaved(argc, argv);
    vell::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nround trips, medians of this run (frames/s, and the rate against the plain client's):\n");
    for (auto [what, name, base] : {
             std::tuple{"64 B, Lua receiveCall:", "BM_NetWorkClientLua64B", "BM_PlainAsio64B"},
             std::tuple{"64 B, host receiveCall:", "BM_NetWorkClient64B", "BM_PlainAsio64B"},
             std::tuple{"16 KiB, Lua receiveCall:", "BM_NetWorkClientLua16KiB", "BM_PlainAsio16KiB"},
             std::tuple{"16 KiB, host receiveCall:", "BM_NetWorkClient16KiB", "BM_PlainAsio16KiB"},
             std::tuple{"plain client reading 64 KiB, 64 B:", "BM_PlainAsio64BRead64KiB", "BM_PlainAsio64B"},
             std::tuple{"plain client reading 64 KiB, 16 KiB:", "BM_PlainAsio16KiBRead64KiB", "BM_PlainAsio16KiB"}}) {
        if (!reporter.Has(name) || !reporter.Has(base)) continue;
        const double rate = 1 / reporter.Seconds(name), baseRate = 1 / reporter.Seconds(base);
        std::printf("  %-38s %9.0f vs %9.0f = %.2fx", what, rate * kFramesPerIteration, baseRate * kFramesPerIteration,
                    rate / baseRate);
        if (const double main = reporter.Counter(name, "main ns/frame"); main > 0)
            std::printf(", main thread %.0f ns/frame", main);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
