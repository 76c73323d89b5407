// The network client's flow over time: what a close, a removal or a new connect does to what was
// sent before, how a fixed step bounds what it delivers, how receiving holds a fast server back,
// and when a connect or a stream is over.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "engine/Log.h"

namespace vell::test {
namespace {

// Limits for the clients built while it lives.
class LimitsScope {
public:
    explicit LimitsScope(const NetWorkClient::Limits& limits) : m_saved(NetWorkClient::GetLimits()) {
        NetWorkClient::SetLimits(limits);
    }
    ~LimitsScope() { NetWorkClient::SetLimits(m_saved); }

private:
    NetWorkClient::Limits m_saved;
};

// The payloads of every frame the peer sends until it ends the stream (or resets it, or is
// silent for 5 s); `cut` receives the bytes of a frame left unfinished at the end.
std::vector<std::string> ReadFrames(tcp::socket& s, size_t* cut = nullptr) {
    std::vector<uint8_t> stream;
    uint8_t buf[65536];
    for (;;) {
        pollfd p{s.native_handle(), POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        asio::error_code ec;
        const size_t n = s.read_some(asio::buffer(buf), ec);
        if (ec) break;
        stream.insert(stream.end(), buf, buf + n);
    }
    std::vector<std::string> payloads;
    size_t at = 0;
    while (stream.size() - at >= 4) {
        uint32_t length;
        std::memcpy(&length, stream.data() + at, 4);
        if (stream.size() - at - 4 < length) break;
        payloads.emplace_back(stream.begin() + static_cast<long>(at) + 4,
                              stream.begin() + static_cast<long>(at + 4 + length));
        at += 4 + length;
    }
    if (cut) *cut = stream.size() - at;
    return payloads;
}

// More than the system's buffers on the way take at once, so most of it waits in the client.
std::vector<std::string> ThreeLargePayloads() {
    std::vector<std::string> out;
    for (char tag : std::string("abc")) out.push_back(std::string(8 << 20, tag));
    return out;
}

// "a*8388608" for a payload of that many 'a's; what the tests compare, rather than megabytes.
std::vector<std::string> Summary(const std::vector<std::string>& payloads) {
    std::vector<std::string> out;
    for (const std::string& p : payloads) {
        const bool uniform = !p.empty() && p.find_first_not_of(p[0]) == std::string::npos;
        out.push_back((uniform ? std::string(1, p[0]) : std::string("mixed")) + "*" + std::to_string(p.size()));
    }
    return out;
}

enum class Leave { Close, Remove, Reconnect };

struct LeaveCase {
    const char* name;
    Leave leave;
    bool insideReceiveCall;  // the sends and the leaving happen in the callback of a frame
};

void PrintTo(const LeaveCase& c, std::ostream* os) {
    *os << c.name;
}

class NetClientLeaveTest : public NetClientTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(NetClientLeaveTest, EverythingSentBeforeReachesThePeer) {
    const LeaveCase lc = GetParam();
    std::promise<std::vector<std::string>> got;
    std::promise<void> leftSignal;
    auto leftFuture = leftSignal.get_future();
    TestServer server([&](tcp::socket& s) {
        if (lc.insideReceiveCall) WriteAll(s, Frame("go"));
        // Reads only once the client has left, so that the sends still wait there when it does.
        leftFuture.wait_for(5s);
        got.set_value(Summary(ReadFrames(s)));
    });
    TestServer next(Echo);
    NetWorkClient* c = NetWorkClient::Builder();
    bool connected = false;
    bool left = false;
    c->eventCall = [&](int type, int, const std::string&) { connected = connected || type == 1; };
    auto sendAndLeave = [&] {
        for (const std::string& p : ThreeLargePayloads()) NetWorkClient::Send(c, Frame(p));
        switch (lc.leave) {
            case Leave::Close: NetWorkClient::Close(c); break;
            case Leave::Remove: NetWorkClient::Remove(c); break;
            case Leave::Reconnect: NetWorkClient::Connect(c, "127.0.0.1", next.Port()); break;
        }
        left = true;
        leftSignal.set_value();
    };
    c->receiveCall = [&](const std::vector<uint8_t>&) {
        if (!left) sendAndLeave();
    };
    NetWorkClient::Connect(c, "127.0.0.1", server.Port());
    ASSERT_TRUE(StepUntil([&] { return connected; }));
    if (lc.insideReceiveCall) {
        ASSERT_TRUE(StepUntil([&] { return left; }));
    } else {
        sendAndLeave();
    }

    auto future = got.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), Summary(ThreeLargePayloads()));
    if (lc.leave != Leave::Remove) NetWorkClient::Close(c);
}

INSTANTIATE_TEST_SUITE_P(Ways, NetClientLeaveTest,
                         ::testing::Values(LeaveCase{"Close", Leave::Close, false},
                                           LeaveCase{"CloseInsideReceiveCall", Leave::Close, true},
                                           LeaveCase{"Remove", Leave::Remove, false},
                                           LeaveCase{"RemoveInsideReceiveCall", Leave::Remove, true},
                                           LeaveCase{"Reconnect", Leave::Reconnect, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetClientTest, ACloseGivesUpOnAPeerThatTakesNothingAndLogsWhatItDropped) {
    NetWorkClient::Limits limits;
    limits.timeouts.close = 300ms;
    LimitsScope scope(limits);
    std::promise<bool> ended;
    std::promise<void> gaveUp;
    auto gaveUpFuture = gaveUp.get_future();
    TestServer server([&](tcp::socket& s) {
        // Reads nothing until the client has given up on it (not for a fixed time: a slow machine
        // may take longer to queue the sends than any such wait), then sees the end.
        gaveUpFuture.wait_for(20s);
        ended.set_value(ReadUntilClosed(s, 5000ms));
    });
    std::vector<std::string> lines;
    const int id = engine::Log::Subscribe([&](const std::string& text, const std::string&, engine::LogType) {
        if (text.starts_with("NetSocket:")) lines.push_back(text);
    });
    NetWorkClient* c = NetWorkClient::Builder();
    Seen seen;
    seen.Attach(c);
    NetWorkClient::Connect(c, "127.0.0.1", server.Port());
    ASSERT_TRUE(StepUntil([&] { return !seen.items.empty(); }));
    const std::string megabyte(1 << 20, 'x');
    for (int i = 0; i < 64; ++i) NetWorkClient::Send(c, Frame(megabyte));
    NetWorkClient::Close(c);

    const bool logged = StepUntil([&] { return !lines.empty(); });
    gaveUp.set_value();
    engine::Log::Unsubscribe(id);
    ASSERT_TRUE(logged);
    EXPECT_NE(lines[0].find(" sends ("), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(
        " bytes) dropped at close: the peer did not take them within 0.3 s of the close"))
        << lines[0];
    EXPECT_TRUE(ended.get_future().get());
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E1.0"}));
}

TEST_F(NetClientTest, ARefusedStreamDropsTheSendsNotStartedWithALineAndCutsNoFrame) {
    constexpr int kSends = 64;
    const std::string megabyte(1 << 20, 'x');
    std::promise<void> queued;
    auto queuedFuture = queued.get_future();
    std::promise<std::pair<std::vector<std::string>, size_t>> got;
    TestServer server([&](tcp::socket& s) {
        // Reads nothing until the sends wait in the client, then sends a length it refuses.
        queuedFuture.wait_for(10s);
        WriteAll(s, std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF});
        size_t cut = 0;
        std::vector<std::string> frames = Summary(ReadFrames(s, &cut));
        got.set_value({frames, cut});
    });
    std::vector<std::string> lines;
    const int id = engine::Log::Subscribe([&](const std::string& text, const std::string&, engine::LogType) {
        if (text.starts_with("NetSocket:")) lines.push_back(text);
    });
    NetWorkClient* c = NetWorkClient::Builder();
    Seen seen;
    seen.Attach(c);
    NetWorkClient::Connect(c, "127.0.0.1", server.Port());
    ASSERT_TRUE(StepUntil([&] { return !seen.items.empty(); }));
    for (int i = 0; i < kSends; ++i) NetWorkClient::Send(c, Frame(megabyte));
    queued.set_value();

    auto future = got.get_future();
    const bool ended = future.wait_for(20s) == std::future_status::ready;
    StepUntil([&] { return !lines.empty(); });
    engine::Log::Unsubscribe(id);
    ASSERT_TRUE(ended);
    const auto [frames, cut] = future.get();
    EXPECT_EQ(cut, 0u) << "the peer got part of a frame";
    ASSERT_EQ(lines.size(), 1u);
    size_t dropped = 0;
    size_t bytes = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "NetSocket: %zu sends (%zu bytes) dropped at close:", &dropped, &bytes), 2)
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with(": the stream from the peer was refused")) << lines[0];
    // Whole sends are dropped, and every send either arrived or was counted.
    EXPECT_EQ(bytes, dropped * (megabyte.size() + 4));
    EXPECT_EQ(frames.size() + dropped, static_cast<size_t>(kSends));
    EXPECT_EQ(frames, std::vector<std::string>(frames.size(), "x*1048576"));
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E1.0", "E2.4"}));
    NetWorkClient::Close(c);
}

TEST_F(NetClientTest, ConnectGivesUpAfterItsTimeOut) {
    // A listener whose backlog is full drops further connection requests, like a host that does
    // not answer.
    asio::io_context io;
    tcp::acceptor full(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0), false);
    full.listen(0);
    const tcp::endpoint at = full.local_endpoint();
    std::vector<std::unique_ptr<tcp::socket>> fillers;
    for (int i = 0; i < 2; ++i) {
        fillers.push_back(std::make_unique<tcp::socket>(io, tcp::v4()));
        fillers.back()->non_blocking(true);
        // asio's own connect would wait for the answer.
        (void)::connect(fillers.back()->native_handle(), at.data(), static_cast<socklen_t>(at.size()));
    }
    std::this_thread::sleep_for(100ms);

    NetWorkClient::Limits limits;
    limits.timeouts.connect = 300ms;
    LimitsScope scope(limits);
    NetWorkClient* c = NetWorkClient::Builder();
    Seen seen;
    seen.Attach(c);
    const auto start = std::chrono::steady_clock::now();
    NetWorkClient::Connect(c, "127.0.0.1", at.port());
    ASSERT_TRUE(StepUntil([&] { return !seen.items.empty(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E2.1"}));
    EXPECT_EQ(seen.texts[0], "Connection timed out after 0.3 s");

    // Like any failed connect, it leaves the flag set, and nothing more comes of it.
    NetWorkClient::Send(c, Frame("after the time-out"));
    StepIdle(20);
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E2.1", "E2.7"}));
    NetWorkClient::Close(c);
}

TEST_F(NetClientTest, TheEndOfTheStreamEndsSendingWithoutAnEvent) {
    TestServer server([](tcp::socket& s) {
        WriteAll(s, Frame("last words"));
        s.shutdown(tcp::socket::shutdown_send);
        ReadUntilClosed(s);
    });
    NetWorkClient* c = NetWorkClient::Builder();
    Seen seen;
    seen.Attach(c);
    NetWorkClient::Connect(c, "127.0.0.1", server.Port());
    ASSERT_TRUE(StepUntil([&] { return seen.items.size() == 2; }));
    ASSERT_TRUE(StepUntil([&] { return !c->IsConnected(); }));
    NetWorkClient::Send(c, Frame("too late"));
    StepIdle(20);
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E1.0", "F:last words", "E2.7"}));
    NetWorkClient::Close(c);
}

TEST_F(NetClientTest, OneStepDeliversWhatWaitedWhenItBegan) {
    // The server sends frame n+1 only when the script has asked for it, and the script waits in its
    // callback until that frame is queued: a step that kept draining would never end.
    constexpr int kFrames = 5;
    std::atomic<int> asked{1};
    TestServer server([&](tcp::socket& s) {
        for (int n = 1; n <= kFrames; ++n) {
            for (int i = 0; i < 5000 && asked.load() < n; ++i) std::this_thread::sleep_for(1ms);
            WriteAll(s, Frame(std::to_string(n)));
        }
        ReadUntilClosed(s);
    });
    NetWorkClient* c = NetWorkClient::Builder();
    int step = 0;
    std::vector<int> stepOfFrame;
    c->receiveCall = [&](const std::vector<uint8_t>&) {
        stepOfFrame.push_back(step);
        if (stepOfFrame.size() == kFrames) return;
        ++asked;
        for (int i = 0; i < 5000 && c->PendingDataCount() == 0; ++i) std::this_thread::sleep_for(1ms);
    };
    NetWorkClient::Connect(c, "127.0.0.1", server.Port());
    ASSERT_TRUE(StepUntil([&] {
        ++step;
        return stepOfFrame.size() == kFrames;
    }));
    for (size_t i = 1; i < stepOfFrame.size(); ++i)
        EXPECT_EQ(stepOfFrame[i], stepOfFrame[i - 1] + 1) << "frame " << i + 1;
    NetWorkClient::Close(c);
}

struct BudgetCase {
    const char* name;
    size_t items;
    std::chrono::microseconds time;
    std::chrono::milliseconds callbackCost;
    size_t perStep;  // items one step hands over
};

void PrintTo(const BudgetCase& c, std::ostream* os) {
    *os << c.name;
}

class NetClientBudgetTest : public NetClientTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(NetClientBudgetTest, AStepDeliversABoundedShareAndTheRestFollowsInOrder) {
    const BudgetCase bc = GetParam();
    constexpr int kFrames = 10;
    NetWorkClient::Limits limits;
    limits.maxDeliveredPerStep = bc.items;
    limits.maxDeliveryTime = bc.time;
    LimitsScope scope(limits);
    TestServer server([&](tcp::socket& s) {
        std::vector<uint8_t> all;
        for (int n = 1; n <= kFrames; ++n) {
            const std::vector<uint8_t> f = Frame(std::to_string(n));
            all.insert(all.end(), f.begin(), f.end());
        }
        WriteAll(s, all);
        ReadUntilClosed(s);
    });
    NetWorkClient* c = NetWorkClient::Builder();
    Seen seen;
    seen.Attach(c);
    const NetWorkClient::ReceiveCall recordFrame = c->receiveCall;
    c->receiveCall = [&](const std::vector<uint8_t>& frame) {
        recordFrame(frame);
        std::this_thread::sleep_for(bc.callbackCost);
    };
    const NetWorkClient::EventCall recordEvent = c->eventCall;
    c->eventCall = [&](int type, int event, const std::string& text) {
        recordEvent(type, event, text);
        std::this_thread::sleep_for(bc.callbackCost);
    };
    NetWorkClient::Connect(c, "127.0.0.1", server.Port());
    ASSERT_TRUE(WaitPending(c, 1, kFrames));

    std::vector<size_t> perStep;
    while (seen.items.size() < kFrames + 1 && perStep.size() < 100) {
        const size_t before = seen.items.size();
        engine::Loop::Get().Frame();
        perStep.push_back(seen.items.size() - before);
        EXPECT_EQ(c->PendingEventCount() + c->PendingDataCount(), kFrames + 1 - seen.items.size());
    }
    std::vector<std::string> expected{"E1.0"};
    for (int n = 1; n <= kFrames; ++n) expected.push_back("F:" + std::to_string(n));
    EXPECT_EQ(seen.items, expected);
    std::vector<size_t> expectedSteps((kFrames + 1) / bc.perStep, bc.perStep);
    if (const size_t rest = (kFrames + 1) % bc.perStep; rest > 0) expectedSteps.push_back(rest);
    EXPECT_EQ(perStep, expectedSteps);
    NetWorkClient::Close(c);
}

INSTANTIATE_TEST_SUITE_P(Bounds, NetClientBudgetTest,
                         ::testing::Values(BudgetCase{"ByCount", 3, std::chrono::seconds(60), 0ms, 3},
                                           // Each callback outlasts the time: one item per step.
                                           BudgetCase{"ByTime", 4096, 1ms, 3ms, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FloodCase {
    const char* name;
    size_t payload;  // at least 4: the frame's number
    int frames;      // more than every buffer on the way holds
};

void PrintTo(const FloodCase& c, std::ostream* os) {
    *os << c.name;
}

class NetClientFloodTest : public NetClientTest, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(NetClientFloodTest, ReceivingPausesWhileTheWaitingFramesPassTheBound) {
    const FloodCase fc = GetParam();
    constexpr size_t kBound = 256 * 1024;
    const size_t frameSize = fc.payload + 4;
    NetWorkClient::Limits limits;
    limits.maxQueuedBytes = kBound;
    LimitsScope scope(limits);
    std::atomic<int> written{0};
    TestServer server([&](tcp::socket& s) {
        // Whole frames in writes of about 64 KiB.
        const int perWrite = static_cast<int>(std::max<size_t>(1, 65536 / frameSize));
        std::vector<uint8_t> batch;
        std::vector<uint8_t> frame = Frame(std::string(fc.payload, 'p'));
        for (int n = 0; n < fc.frames;) {
            batch.clear();
            const int end = std::min(fc.frames, n + perWrite);
            for (; n < end; ++n) {
                std::memcpy(frame.data() + 4, &n, sizeof n);
                batch.insert(batch.end(), frame.begin(), frame.end());
            }
            WriteAll(s, batch);
            written = n;
        }
        ReadUntilClosed(s, 10000ms);
    });
    NetWorkClient* c = NetWorkClient::Builder();
    int received = 0;
    bool inOrder = true;
    c->receiveCall = [&](const std::vector<uint8_t>& frame) {
        int n;
        std::memcpy(&n, frame.data() + 4, sizeof n);
        inOrder = inOrder && n == received && frame.size() == frameSize;
        ++received;
    };
    NetWorkClient::Connect(c, "127.0.0.1", server.Port());

    // No step: the client takes no more than the bound and one receive beyond it, and the server
    // is held back.
    std::this_thread::sleep_for(500ms);
    const size_t oneReceive = NetWork::NetSocket::RecvSize / frameSize + 1;
    const size_t most = kBound + oneReceive * NetWorkClient::HeldBytes(frameSize);
    EXPECT_LE(c->PendingDataBytes(), most);
    // Each waiting frame holds at least its bytes and its item, however small the frame.
    EXPECT_LE(c->PendingDataCount(), kBound / (frameSize + sizeof(NetWorkClient::NetData)) + oneReceive);
    EXPECT_LT(written.load(), fc.frames);

    size_t highest = 0;
    ASSERT_TRUE(StepUntil(
        [&] {
            highest = std::max(highest, c->PendingDataBytes());
            return received == fc.frames;
        },
        100000));
    EXPECT_TRUE(inOrder);
    EXPECT_LE(highest, most);
    NetWorkClient::Close(c);
}

INSTANTIATE_TEST_SUITE_P(Frames, NetClientFloodTest,
                         ::testing::Values(FloodCase{"OfOneKiB", 1020, 32 * 1024},
                                           FloodCase{"OfTwelveBytes", 8, 32 * 1024 * 1024 / 12}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vell::test
