// The network client against in-process loopback servers: framing across chunks, the order of
// delivery, refused headers, closing and replacing connections, and what a thousand connections
// leave behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "ClientTestSupport.h"
#include "engine/GameObject.h"
#include "script/Binding.h"
#include "script/Lua.h"
#include "shell/Shell.h"

namespace vell::test {
namespace {

TEST_F(NetClientTest, BuilderNamesPersistentListedClients) {
    NetWorkClient* a = NetWorkClient::Builder();
    NetWorkClient* b = NetWorkClient::Builder();
    const std::string name = a->gameObject()->name();
    ASSERT_TRUE(name.starts_with("NetWorkClient[") && name.ends_with("]")) << name;
    const int first = std::stoi(name.substr(14));
    if (g_testsInProcess == 1) {
        EXPECT_EQ(first, 1);  // the counter starts at 0 in a fresh process
    }
    EXPECT_EQ(b->gameObject()->name(), "NetWorkClient[" + std::to_string(first + 1) + "]");
    EXPECT_TRUE(a->gameObject()->persistent());
    EXPECT_EQ(NetWorkClient::ClientList(), (std::vector<NetWorkClient*>{a, b}));

    engine::Ref<NetWorkClient> gone = a;
    NetWorkClient::Remove(a);
    EXPECT_FALSE(gone);
    EXPECT_EQ(engine::GameObject::Find(name), nullptr);
    EXPECT_EQ(NetWorkClient::ClientList(), (std::vector<NetWorkClient*>{b}));
    NetWorkClient::Remove(gone);     // destroyed: ignored
    NetWorkClient::Remove(nullptr);  // none: ignored
    // Removal does not give the number back.
    EXPECT_EQ(NetWorkClient::Builder()->gameObject()->name(),
              "NetWorkClient[" + std::to_string(first + 2) + "]");

    // Operations on a destroyed client do nothing; Connect answers none.
    EXPECT_EQ(NetWorkClient::Connect(gone, "127.0.0.1:1"), nullptr);
    EXPECT_EQ(NetWorkClient::Connect(gone, "127.0.0.1", 1), nullptr);
    NetWorkClient::Send(gone, Frame("x"));
    NetWorkClient::Close(gone);
}

TEST_F(NetClientTest, ConnectParsesAddressAndSaysWhatIsWrong) {
    TestServer server(Echo);
    NetWorkClient* c = NetWorkClient::Builder();
    Seen seen;
    seen.Attach(c);
    const std::string port = std::to_string(server.Port());

    EXPECT_EQ(NetWorkClient::Connect(c, " \t127.0.0.1:" + port + "  "), c);
    ASSERT_TRUE(StepUntil([&] { return !seen.items.empty(); }));
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E1.0"}));
    NetWorkClient::Send(c, Frame("on the parsed port"));
    ASSERT_TRUE(StepUntil([&] { return seen.items.size() == 2; }));
    EXPECT_EQ(seen.items[1], "F:on the parsed port");

    // A host name is looked up.
    NetWorkClient::Close(c);
    seen.items.clear();
    NetWorkClient::Connect(c, "localhost:" + port);
    ASSERT_TRUE(StepUntil([&] { return !seen.items.empty(); }));
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E1.0"})) << seen.texts[0];
    NetWorkClient::Close(c);

    const std::pair<std::string, std::string> bad[] = {
        {"nocolon", "address \"nocolon\" is not host:port (no ':')"},
        {"", "address \"\" is not host:port (no ':')"},
        {"   ", "address \"\" is not host:port (no ':')"},
        {"127.0.0.1:", "address \"127.0.0.1:\": the port is not a number"},
        {"127.0.0.1:abc", "address \"127.0.0.1:abc\": the port is not a number"},
        {"127.0.0.1:80x", "address \"127.0.0.1:80x\": the port is not a number"},
        {"127.0.0.1:70000", "address \"127.0.0.1:70000\": port 70000 is out of range (0..65535)"},
        {"127.0.0.1:-1", "address \"127.0.0.1:-1\": port -1 is out of range (0..65535)"},
        {"127.0.0.1:99999999999", "address \"127.0.0.1:99999999999\": the port is out of range (0..65535)"},
        {":80", "address \":80\": the host name is empty"},
    };
    for (const auto& [address, text] : bad) {
        try {
            NetWorkClient::Connect(c, address);
            ADD_FAILURE() << "no error for '" << address << "'";
        } catch (const NetWorkClient::ConnectError& e) {
            EXPECT_EQ(e.what(), text) << address;
        }
    }
    // The other form lets the start's own error through.
    EXPECT_THROW(NetWorkClient::Connect(c, "127.0.0.1", 70000), std::out_of_range);
    EXPECT_THROW(NetWorkClient::Connect(c, "", 7000), std::invalid_argument);
    NetWorkClient::Close(c);
}

TEST_F(NetClientTest, SendAndCloseWithoutConnection) {
    // A bound port that does not listen refuses connections.
    asio::io_context io;
    tcp::acceptor closed(io);
    closed.open(tcp::v4());
    closed.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const uint16_t port = closed.local_endpoint().port();

    NetWorkClient* c = NetWorkClient::Builder();
    Seen seen;
    seen.Attach(c);
    NetWorkClient::Close(c);  // never connected
    NetWorkClient::Send(c, Frame("before any connect"));
    NetWorkClient::Close(c);
    StepIdle(10);
    EXPECT_TRUE(seen.items.empty());

    NetWorkClient::Connect(c, "127.0.0.1", port);
    ASSERT_TRUE(StepUntil([&] { return !seen.items.empty(); }));
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E2.1"}));
    EXPECT_EQ(seen.texts[0], asio::error_code(asio::error::connection_refused).message());
    EXPECT_EQ(seen.texts[0], "Connection refused");

    // The failed connect left the flag set.
    NetWorkClient::Send(c, Frame("after a failed connect"));
    StepIdle(5);
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E2.1", "E2.7"}));
    EXPECT_EQ(seen.texts[1], "");

    NetWorkClient::Close(c);
    NetWorkClient::Close(c);
    NetWorkClient::Send(c, Frame("after close"));
    StepIdle(10);
    EXPECT_EQ(seen.items.size(), 2u);
}

TEST_F(NetClientTest, ReassemblesFramesAcrossChunks) {
    std::promise<void> twoSeen;
    auto twoSeenFuture = twoSeen.get_future();
    const std::vector<uint8_t> third = Frame("third, split");
    TestServer chunks([&](tcp::socket& s) {
        std::vector<uint8_t> out = Frame("first");
        for (uint8_t b : Frame("")) out.push_back(b);
        out.insert(out.end(), third.begin(), third.begin() + 3);  // a header cut short
        WriteAll(s, out);
        twoSeenFuture.wait_for(5s);
        WriteAll(s, std::span(third).subspan(3));
        ReadUntilClosed(s);
    });
    TestServer dribble([&](tcp::socket& s) {
        for (uint8_t b : Frame("one byte per write")) {
            WriteAll(s, std::span(&b, 1));
            std::this_thread::sleep_for(2ms);
        }
        ReadUntilClosed(s);
    });

    NetWorkClient* c = NetWorkClient::Builder();
    Seen seen;
    seen.Attach(c);
    NetWorkClient::Connect(c, "127.0.0.1", chunks.Port());
    ASSERT_TRUE(StepUntil([&] { return seen.items.size() >= 3; }));
    StepIdle(20);  // the cut-off third frame stays back
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E1.0", "F:first", "F:"}));
    twoSeen.set_value();
    ASSERT_TRUE(StepUntil([&] { return seen.items.size() >= 4; }));
    EXPECT_EQ(seen.items.back(), "F:third, split");

    NetWorkClient::Close(c);
    seen.items.clear();
    NetWorkClient::Connect(c, "127.0.0.1", dribble.Port());
    ASSERT_TRUE(StepUntil([&] { return seen.items.size() >= 2; }));
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E1.0", "F:one byte per write"}));
    NetWorkClient::Close(c);
}

TEST_F(NetClientTest, EventsOfOneStepComeBeforeItsFrames) {
    // Connected, two frames, then a reset: all waiting when the next fixed step comes.
    TestServer server([](tcp::socket& s) {
        std::vector<uint8_t> out = Frame("one");
        for (uint8_t b : Frame("two")) out.push_back(b);
        WriteAll(s, out);
        std::this_thread::sleep_for(20ms);
        Reset(s);
    });
    NetWorkClient* c = NetWorkClient::Builder();
    Seen seen;
    seen.Attach(c);
    NetWorkClient::Connect(c, "127.0.0.1", server.Port());
    ASSERT_TRUE(WaitPending(c, 2, 2));
    engine::Loop::Get().Frame();
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E1.0", "E2.3", "F:one", "F:two"}));
    EXPECT_EQ(seen.texts[1], "Connection reset by peer");
    // Receiving stopped with the error: nothing more, and sending is refused.
    NetWorkClient::Send(c, Frame("too late"));
    StepIdle(10);
    EXPECT_EQ(seen.items.size(), 5u);
    EXPECT_EQ(seen.items.back(), "E2.7");
    NetWorkClient::Close(c);
}

TEST_F(NetClientTest, PeerClosingMidFrameEndsQuietlyAndNextConnectionStartsClean) {
    TestServer cut([](tcp::socket& s) {
        const std::vector<uint8_t> f = Frame("never finished");
        WriteAll(s, std::span(f).first(7));
        std::this_thread::sleep_for(30ms);
    });
    TestServer whole([](tcp::socket& s) {
        WriteAll(s, Frame("whole"));
        ReadUntilClosed(s);
    });
    NetWorkClient* c = NetWorkClient::Builder();
    Seen seen;
    seen.Attach(c);
    NetWorkClient::Connect(c, "127.0.0.1", cut.Port());
    ASSERT_TRUE(StepUntil([&] { return !seen.items.empty(); }));
    StepIdle(100);
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E1.0"}));

    // The half frame left in the buffer must not swallow the next connection's bytes.
    NetWorkClient::Close(c);
    NetWorkClient::Connect(c, "127.0.0.1", whole.Port());
    ASSERT_TRUE(StepUntil([&] { return seen.items.size() >= 3; }));
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E1.0", "E1.0", "F:whole"}));
    NetWorkClient::Close(c);
}

struct HostileCase {
    std::string name;
    uint32_t length;
    std::string shown;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class NetClientHostileTest : public NetClientTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(NetClientHostileTest, RefusesTheLengthAndCloses) {
    const HostileCase hc = GetParam();
    std::promise<bool> closedByClient;
    TestServer server([&](tcp::socket& s) {
        std::vector<uint8_t> out = Frame("before");
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(hc.length >> (8 * i)));
        out.insert(out.end(), 64, 0xAB);
        WriteAll(s, out);
        closedByClient.set_value(ReadUntilClosed(s));
    });
    NetWorkClient* c = NetWorkClient::Builder();
    Seen seen;
    seen.Attach(c);
    NetWorkClient::Connect(c, "127.0.0.1", server.Port());
    ASSERT_TRUE(WaitPending(c, 2, 1));
    engine::Loop::Get().Frame();
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E1.0", "E2.4", "F:before"}));
    EXPECT_EQ(seen.texts[1], "frame length " + hc.shown + " is out of range (0..16777216)");
    EXPECT_TRUE(closedByClient.get_future().get());

    NetWorkClient::Send(c, Frame("after the refusal"));
    StepIdle(10);
    EXPECT_EQ(seen.items.back(), "E2.7");
    NetWorkClient::Close(c);
}

INSTANTIATE_TEST_SUITE_P(Lengths, NetClientHostileTest,
                         ::testing::Values(HostileCase{"Lowest", 0x80000000u, "-2147483648"},
                                           HostileCase{"MinusOne", 0xFFFFFFFFu, "-1"},
                                           HostileCase{"AboveCap", 16 * 1024 * 1024 + 1, "16777217"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(NetClientTest, CloseStopsEventsButQueuedOnesArrive) {
    std::promise<void> closed;
    auto closedFuture = closed.get_future();
    std::promise<bool> sawClose;
    TestServer server([&](tcp::socket& s) {
        closedFuture.wait_for(5s);
        asio::error_code ignored;
        asio::write(s, asio::buffer(Frame("after close")), ignored);
        sawClose.set_value(ReadUntilClosed(s));
    });
    NetWorkClient* c = NetWorkClient::Builder();
    Seen seen;
    seen.Attach(c);
    NetWorkClient::Connect(c, "127.0.0.1", server.Port());
    ASSERT_TRUE(WaitPending(c, 1, 0));
    NetWorkClient::Close(c);
    closed.set_value();
    EXPECT_TRUE(sawClose.get_future().get());
    StepIdle(50);
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E1.0"}));
    NetWorkClient::Close(c);
    StepIdle(5);
    EXPECT_EQ(seen.items.size(), 1u);
}

TEST_F(NetClientTest, ItemsWithoutCallbackAreDropped) {
    TestServer server([](tcp::socket& s) {
        WriteAll(s, Frame("unheard"));
        ReadUntilClosed(s);
    });
    NetWorkClient* c = NetWorkClient::Builder();
    NetWorkClient::Connect(c, "127.0.0.1", server.Port());
    ASSERT_TRUE(WaitPending(c, 1, 1));
    engine::Loop::Get().Frame();
    EXPECT_EQ(c->PendingEventCount() + c->PendingDataCount(), 0u);
    Seen seen;
    seen.Attach(c);
    StepIdle(10);
    EXPECT_TRUE(seen.items.empty());
    NetWorkClient::Close(c);
}

TEST_F(NetClientTest, ReconnectWithoutCloseDropsTheOldConnection) {
    std::promise<void> replaced;
    auto replacedFuture = replaced.get_future();
    std::promise<bool> oldClosed;
    std::promise<void> partSent;
    TestServer old([&](tcp::socket& s) {
        const std::vector<uint8_t> f = Frame("old frame");
        WriteAll(s, std::span(f).first(6));
        partSent.set_value();
        replacedFuture.wait_for(5s);
        asio::error_code ignored;
        asio::write(s, asio::buffer(f.data() + 6, f.size() - 6), ignored);
        asio::write(s, asio::buffer(Frame("old again")), ignored);
        oldClosed.set_value(ReadUntilClosed(s));
    });
    TestServer fresh([](tcp::socket& s) {
        WriteAll(s, Frame("new"));
        ReadUntilClosed(s);
    });
    NetWorkClient* c = NetWorkClient::Builder();
    Seen seen;
    seen.Attach(c);
    NetWorkClient::Connect(c, "127.0.0.1", old.Port());
    partSent.get_future().wait();
    ASSERT_TRUE(WaitPending(c, 1, 0));
    std::this_thread::sleep_for(50ms);  // the half frame reaches the receive buffer

    NetWorkClient::Connect(c, "127.0.0.1", fresh.Port());
    replaced.set_value();
    EXPECT_TRUE(oldClosed.get_future().get());
    ASSERT_TRUE(StepUntil([&] { return seen.items.size() >= 3; }));
    StepIdle(30);
    EXPECT_EQ(seen.items, (std::vector<std::string>{"E1.0", "E1.0", "F:new"}));
    NetWorkClient::Close(c);
}

TEST_F(NetClientTest, SendsArriveWholeAndInOrder) {
    // Large frames force partial writes; sends made during delivery go out after it.
    TestServer server(Echo);
    NetWorkClient* c = NetWorkClient::Builder();
    std::vector<std::string> echoed;
    c->receiveCall = [&](const std::vector<uint8_t>& frame) {
        echoed.emplace_back(frame.begin() + 4, frame.end());
        if (echoed.size() == 1)
            for (char tag : std::string("xyz")) NetWorkClient::Send(c, Frame(std::string(3, tag)));
    };
    bool connected = false;
    c->eventCall = [&](int type, int, const std::string&) { connected = type == 1; };
    NetWorkClient::Connect(c, "127.0.0.1", server.Port());
    ASSERT_TRUE(StepUntil([&] { return connected; }));

    std::vector<std::string> sent;
    for (int i = 0; i < 120; ++i) {
        std::string payload(static_cast<size_t>(i * 7919 % 300000), static_cast<char>('a' + i % 26));
        payload += std::to_string(i);
        NetWorkClient::Send(c, Frame(payload));
        sent.push_back(std::move(payload));
    }
    ASSERT_TRUE(StepUntil([&] { return echoed.size() >= sent.size() + 3; }, 20000));
    // The three sent from the first callback follow all that was queued before it.
    std::vector<std::string> expected = sent;
    expected.insert(expected.end(), {"xxx", "yyy", "zzz"});
    ASSERT_EQ(echoed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(echoed[i], expected[i]) << "frame " << i;
    NetWorkClient::Close(c);
}

TEST_F(NetClientTest, RemovingAConnectedClientReleasesItsConnection) {
    std::promise<bool> sawClose;
    TestServer server([&](tcp::socket& s) { sawClose.set_value(ReadUntilClosed(s)); });
    NetWorkClient* c = NetWorkClient::Builder();
    NetWorkClient::Connect(c, "127.0.0.1", server.Port());
    ASSERT_TRUE(WaitPending(c, 1, 0));
    NetWorkClient::Remove(c);
    EXPECT_TRUE(sawClose.get_future().get());
    StepIdle(5);
}

TEST_F(NetClientTest, ScriptsUseTheClientThroughItsRows) {
    TestServer server(Echo);
    bind::Registry reg;
    shell::RegisterAll(reg);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    reg.Install(L);
    auto run = [&](const std::string& code, int results = 0) {
        LoadChunk(L, code, "net.lua");
        PCall(L, 0, results);
    };
    auto text = [&](const std::string& expression) {
        run("return " + expression, 1);
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        std::string out = s ? std::string(s, n) : "<none>";
        lua_pop(L, 1);
        return out;
    };
    lua_pushinteger(L, server.Port());
    lua_setglobal(L, "port");

    run(R"(
        seen = {}
        c = Vell.NetWorkClient.Builder()
        c.eventCall = function(t, e, text) seen[#seen + 1] = 'E' .. t .. '.' .. e .. text end
        c.receiveCall = function(frame)
            seen[#seen + 1] = 'F' .. #frame .. ':' .. Vell.NetWork.UnpackHeadData(frame, 4)
        end
        assert(Vell.NetWorkClient.Connect(c, ' 127.0.0.1:' .. port .. ' ') == c)
    )");
    ASSERT_TRUE(StepUntil([&] { return text("#seen") == "1"; }));
    run(R"(Vell.NetWorkClient.Send(c, Vell.NetWork.PackHeadData('bytes\0as a string', 4)))");
    ASSERT_TRUE(StepUntil([&] { return text("#seen") == "2"; }));
    EXPECT_EQ(text("table.concat(seen, '|')"), std::string("E1.0|F21:bytes\0as a string", 26));

    // The address form says what is wrong with the address; the other lets the platform's error through.
    EXPECT_EQ(text("select(2, pcall(Vell.NetWorkClient.Connect, c, 'no colon'))"),
              "address \"no colon\" is not host:port (no ':')");
    EXPECT_NE(
        text("select(2, pcall(Vell.NetWorkClient.Connect, c, '127.0.0.1', 70000))").find("out of range"),
        std::string::npos);
    EXPECT_NE(text("select(2, pcall(Vell.NetWork.PackHeadData, 'x', 5))").find("out of range"),
              std::string::npos);

    // A removed client is ignored, not an error.
    run(R"(
        Vell.NetWorkClient.Close(c)
        Vell.NetWorkClient.Remove(c)
        assert(Vell.NetWorkClient.Connect(c, '127.0.0.1:' .. port) == nil)
        Vell.NetWorkClient.Send(c, 'x')
        Vell.NetWorkClient.Close(c)
        Vell.NetWorkClient.Remove(c)
    )");
    EXPECT_TRUE(NetWorkClient::ClientList().empty());
    lua_close(L);
}

TEST_F(NetClientTest, AScriptThatReplacesItsCallbackInsideADeliveryIsHeardFromTheNextFrame) {
    TestServer server([](tcp::socket& s) {
        std::vector<uint8_t> out;
        for (const char* p : {"one", "two", "three", "four"})
            for (uint8_t b : Frame(p)) out.push_back(b);
        WriteAll(s, out);
        ReadUntilClosed(s);
    });
    bind::Registry reg;
    shell::RegisterAll(reg);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    reg.Install(L);
    lua_pushinteger(L, server.Port());
    lua_setglobal(L, "port");
    LoadChunk(L, R"(
        seen = {}
        c = Vell.NetWorkClient.Builder()
        local function text(frame) return Vell.NetWork.UnpackHeadData(frame, 4) end
        local function second(frame)
            seen[#seen + 1] = 'B:' .. text(frame)
            c.receiveCall = nil
        end
        c.receiveCall = function(frame)
            seen[#seen + 1] = 'A:' .. text(frame)
            c.receiveCall = second
        end
        Vell.NetWorkClient.Connect(c, '127.0.0.1:' .. port)
    )", "replace.lua");
    PCall(L, 0, 0);
    lua_getglobal(L, "c");
    auto* c = bind::Get<NetWorkClient*>(L, -1);
    lua_pop(L, 1);
    ASSERT_TRUE(WaitPending(c, 1, 4));
    engine::Loop::Get().Frame();  // all four in one step
    LoadChunk(L, "return table.concat(seen, '|')", "seen.lua");
    PCall(L, 0, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "A:one|B:two");
    lua_pop(L, 1);
    NetWorkClient::Close(c);
    lua_close(L);
}

size_t Entries(const char* dir) {
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator();
         ++it)
        ++n;
    return n;
}

TEST_F(NetClientTest, ThousandCyclesLeaveNoSocketsThreadsOrPooledSurplus) {
    // Objects pooled by tests that ran before in this process are not this test's surplus.
    ReferencePool::RemoveAll<NetWorkClient::NetData>();
    ReferencePool::RemoveAll<NetWorkClient::NetEvent>();
    TestServer server(Echo);
    NetWorkClient* c = NetWorkClient::Builder();
    int events = 0;
    int frames = 0;
    int deliveredThisStep = 0;
    int mostInOneStep = 0;
    c->eventCall = [&](int type, int event, const std::string& text) {
        ASSERT_EQ(type * 10 + event, 10) << text;
        ++events;
        mostInOneStep = std::max(mostInOneStep, ++deliveredThisStep);
    };
    c->receiveCall = [&](const std::vector<uint8_t>& frame) {
        ASSERT_EQ(frame, Frame("ping " + std::to_string(frames)));
        ++frames;
        mostInOneStep = std::max(mostInOneStep, ++deliveredThisStep);
    };
    auto step = [&](const std::function<bool()>& done) {
        return StepUntil([&] {
            deliveredThisStep = 0;
            return done();
        });
    };
    auto cycle = [&] {
        const int e = events, f = frames;
        NetWorkClient::Connect(c, "127.0.0.1", server.Port());
        if (!step([&] { return events > e; })) return false;
        NetWorkClient::Send(c, Frame("ping " + std::to_string(f)));
        if (!step([&] { return frames > f; })) return false;
        NetWorkClient::Close(c);
        return true;
    };
    ASSERT_TRUE(cycle());  // starts the network thread
    // The server closes its side once it has read the client's close.
    auto settle = [&](size_t fds) {
        for (int i = 0; i < 3000 && Entries("/proc/self/fd") != fds; ++i) std::this_thread::sleep_for(1ms);
        return Entries("/proc/self/fd");
    };
    std::this_thread::sleep_for(100ms);
    const size_t fds = Entries("/proc/self/fd");
    const size_t threads = Entries("/proc/self/task");

    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(cycle()) << "cycle " << i;
    StepIdle(5);

    EXPECT_EQ(events, 1001);
    EXPECT_EQ(frames, 1001);
    EXPECT_EQ(settle(fds), fds);
    EXPECT_EQ(Entries("/proc/self/task"), threads);
    EXPECT_EQ(server.Accepted(), 1001);
    // Nothing is out now, so every object alive sits in a free list; one more than a step delivered
    // may have been taken on the network thread before the previous ones came back.
    EXPECT_LE(NetWorkClient::NetEvent::LiveCount(), mostInOneStep + 1);
    EXPECT_LE(NetWorkClient::NetData::LiveCount(), mostInOneStep + 1);
    EXPECT_GE(NetWorkClient::NetData::LiveCount(), 1);
}

}  // namespace
}  // namespace vell::test
