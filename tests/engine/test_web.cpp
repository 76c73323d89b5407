/*
 * Sends WebRequest and WebClient::Fetch transfers to an HTTP server that the test process runs
 * itself, and checks results, limits, cancelling and connection reuse. The fixture registers the
 * routes and starts the server; a test then sends its requests and steps Loop frames, because
 * transfers finish as frames run. Handlers run on the server's threads, so the counters and the
 * stopping flag they share with the test are atomic. Raw sockets supply what the routes do not: a
 * port that refuses connections and a body cut short.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Routine.h"
#include "engine/Web.h"
#include "support/ServerThread.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// A listening loopback socket on a port the system picks.
int ListenLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free port, so test processes running at the same time do not
    // collide.
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        // The port argument keeps its old value here; only the negative descriptor reports the
        // failure.
        return -1;
    }
    // The chosen port is known only after bind, so it is read back from the socket. The length
    // goes in as the buffer's size and comes out as the size written.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The address holds the port in network byte order, while the URLs need the host's number.
    port = ntohs(addr.sin_port);
    return fd;
}

// A port with nobody listening: bound, then closed.
int ClosedPort() {
    int port = 0;
    int fd = ListenLoopback(port);
    ::close(fd);
    return port;
}

// Each byte value once, in order. The zero byte shows up code that stops at a terminator, and the
// values from 128 up do not form valid UTF-8, so a conversion on the way would show as well.
std::string Bytes256() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
}

class WebTest : public ::testing::Test {
protected:
    void SetUp() override {
        Loop::Get().Reset();
        Loop::Get().UseManualClock();

        // More workers than the eight connections that ReusesConnectionsAndCapsThemPerHost allows
        // the client. With eight or fewer, the server's own pool could hold the count down and
        // hide a client that opens too many. httplib takes ownership of the returned pool.
        svr.new_task_queue = [] { return new httplib::ThreadPool(16); };
        svr.set_keep_alive_timeout(1);  // lets stop() finish soon after the test
        // The server closes a connection once it has served this many requests, so the limit must
        // stay well above the ten that one test expects to share a connection.
        svr.set_keep_alive_max_count(1000);
        svr.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello world", "text/plain");
        });
        svr.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Bytes256(), "application/octet-stream");
        });
        svr.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("nope", "text/plain");
        });
        svr.Get("/fail", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
        // The first capture is the digits alone: /n/17 answers "n17", which ties each parallel
        // answer to its own request.
        svr.Get("/n/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("n" + req.matches[1].str(), "text/plain");
        });
        // /chain/3 -> /chain/2 -> ... -> /chain/0 ("end")
        svr.Get("/chain/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
            // /chain/n costs n redirects before the final 200, so /chain/3 takes three and
            // /chain/11 takes eleven.
            int n = std::stoi(req.matches[1].str());
            if (n == 0)
                res.set_content("end", "text/plain");
            else
                res.set_redirect("/chain/" + std::to_string(n - 1));
        });
        svr.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            // Without this header the answer is 400, so a success also proves that the custom
            // header arrived with its last value.
            if (req.get_header_value("X-Check") != "yes") {
                res.status = 400;
                return;
            }
            // X-Evil gets here only if the line break inside the X-Bad value went out as it was
            // and started a header of its own.
            std::string evil = req.has_header("X-Evil") ? "evil" : "clean";
            res.set_content(req.get_header_value("Content-Type") + "|" + evil + "|" + req.body, "text/plain");
        });
        svr.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // Counted on entry, so a test can wait until its request has really reached the server
            // before it drops it.
            ++slowStarted;
            // Holds the answer for up to 300 x 10 ms, about three seconds, but looks at stopping
            // between naps so that a test or the teardown can cut it short.
            for (int i = 0; i < 300 && !stopping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("late", "text/plain");
        });
        // A body that never ends, in 64 KiB chunks; and one that trickles 100 bytes a second.
        svr.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                static const std::string chunk(64 * 1024, 'x');
                // Returning false ends the stream from the server's side; a failed write below
                // does so when the client has gone.
                if (stopping) return false;
                // Counted before the write, so the total may include a chunk that never left.
                ++endlessChunks;
                return sink.write(chunk.data(), chunk.size());
            });
        });
        svr.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                // Ten naps of 10 ms come before each 10 bytes. Short naps let stopping end the
                // wait early.
                for (int i = 0; i < 10 && !stopping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return !stopping && sink.write(std::string(10, 't').data(), 10);
            });
        });
        // Answers with the client's port, so tests can count connections.
        svr.Get("/port", [this](const httplib::Request& req, httplib::Response& res) {
            int now = ++inHandler;
            // Raises the maximum without a lock. A failed exchange loads the current value into
            // seen and the test runs again: with now at 5 and seen at 3, if another thread stores
            // 6 first, seen becomes 6 and the loop ends without lowering it.
            for (int seen = maxInHandler; now > seen && !maxInHandler.compare_exchange_weak(seen, now);) {
            }
            // Keeps the handler occupied long enough for requests to overlap; instant answers
            // could leave the maximum at 1 even with several connections open.
            if (req.has_param("wait")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --inHandler;
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        // Started last, so every route is in place before the first connection can come in.
        port = server.Start(svr);
    }

    void TearDown() override {
        // Set before the server is stopped, because the slow, endless and trickling handlers watch
        // this flag and would otherwise keep their threads busy.
        stopping = true;
        server.Stop();
        // The test body's locals, its requests among them, are already gone when the loop is
        // reset.
        Loop::Get().Reset();
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // Runs manual-clock frames until `done` answers true; false when it never did.
    static bool RunUntil(const std::function<bool()>& done, int maxFrames = 3000) {
        // The limit counts frames, not time: with a sleep of 1 ms in each, 3000 frames last at
        // least three seconds.
        for (int i = 0; i < maxFrames; ++i) {
            // Asked before each frame, so a condition that already holds runs no frame, and one
            // that comes true is noticed before the next frame starts.
            if (done()) return true;
            Loop::Get().Frame();
            // Gives the server's threads real time to answer between frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Catches a condition that the very last frame made true.
        return done();
    }

    // Runs a fixed number of frames whatever happens, for checking that something does not occur.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            Loop::Get().Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    httplib::Server svr;
    // Declared after svr, so it is destroyed before the server object it was started with.
    vell::test::ServerThread server;
    int port = 0;
    std::atomic<bool> stopping{false};
    // Grows over the whole test, so a test with several slow requests waits for 1, then 2, then 3.
    std::atomic<int> slowStarted{0};
    std::atomic<int> endlessChunks{0};
    std::atomic<int> inHandler{0};
    std::atomic<int> maxInHandler{0};
};

TEST_F(WebTest, GetResultsCodesAndErrorTexts) {
    struct Case {
        std::string url;
        WebResult result;
        // The last HTTP status received, or 0 when no response came. The long redirect chain fails
        // but still reports the 302 it stopped on.
        long code;
        std::string text;
        std::string error;
    };
    std::vector<Case> cases = {
        {Url("/hello"), WebResult::Success, 200, "hello world", ""},
        {Url("/chain/3"), WebResult::Success, 200, "end", ""},
        {Url("/missing"), WebResult::ProtocolError, 404, "nope", "HTTP/1.1 404 Not Found"},
        {Url("/fail"), WebResult::ProtocolError, 500, "", "HTTP/1.1 500 Internal Server Error"},
        {Url("/chain/11"), WebResult::ConnectionError, 302, "", "Number of redirects hit maximum amount"},
        {"ftp://127.0.0.1/x", WebResult::ConnectionError, 0, "", "Unsupported protocol"},
    };
    std::vector<std::shared_ptr<WebRequest>> reqs;
    for (auto& c : cases) {
        reqs.push_back(WebRequest::Get(c.url));
        reqs.back()->Send();
        // Sending never finishes a request on the spot, not even one whose protocol is
        // unsupported; the outcome comes with later frames.
        EXPECT_FALSE(reqs.back()->isDone());
    }
    ASSERT_TRUE(RunUntil([&] {
        for (auto& r : reqs)
            if (!r->isDone()) return false;
        return true;
    }));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].url);
        EXPECT_EQ(reqs[i]->result(), cases[i].result) << WebResultName(reqs[i]->result());
        EXPECT_EQ(reqs[i]->responseCode(), cases[i].code);
        EXPECT_EQ(reqs[i]->downloadHandlerText(), cases[i].text);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: any detail that follows the expected text is accepted.
        if (cases[i].error.empty())
            EXPECT_EQ(reqs[i]->error(), "");
        else
            EXPECT_EQ(reqs[i]->error().rfind(cases[i].error, 0), 0u) << reqs[i]->error();
    }
    EXPECT_EQ(WebClient::Get().ActiveTransfers(), 0);
}

TEST_F(WebTest, BinaryBodyKeepsEveryByte) {
    auto req = WebRequest::Get(Url("/bytes"));
    req->Send();
    ASSERT_TRUE(RunUntil([&] { return req->isDone(); }));
    ASSERT_EQ(req->result(), WebResult::Success);
    std::string expected = Bytes256();
    // Both views of the body must match byte for byte, so the text accessor may not stop at the
    // zero byte or repair the encoding.
    EXPECT_EQ(req->downloadHandlerData(), std::vector<uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(req->downloadHandlerText(), expected);
}

TEST_F(WebTest, ConnectionRefusedIsConnectionError) {
    auto req = WebRequest::Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x");
    req->Send();
    ASSERT_TRUE(RunUntil([&] { return req->isDone(); }));
    EXPECT_EQ(req->result(), WebResult::ConnectionError);
    EXPECT_EQ(req->responseCode(), 0);
    EXPECT_EQ(req->error().rfind("Couldn't connect to server: ", 0), 0u) << req->error();
    EXPECT_NE(req->error().find("127.0.0.1"), std::string::npos) << req->error();
}

TEST_F(WebTest, PostSendsBodyTypeAndHeaders) {
    // The length is given because the literal contains a zero byte: 6 characters, the zero and
    // "two" make 10. Without it the string would end after "b=".
    const std::string body("a=1&b=\0two", 10);
    auto ok = WebRequest::Post(Url("/echo"), body, "application/x-test");
    ok->SetRequestHeader("X-Check", "no");
    ok->SetRequestHeader("x-check", "yes");  // replaces, whatever the case
    ok->SetRequestHeader("X-Bad", "v\r\nX-Evil: 1");
    EXPECT_EQ(ok->method(), "POST");
    // Sent without X-Check, so the handler refuses it with 400.
    auto refused = WebRequest::Post(Url("/echo"), body, "text/plain");
    ok->Send();
    refused->Send();
    ASSERT_TRUE(RunUntil([&] { return ok->isDone() && refused->isDone(); }));
    EXPECT_EQ(ok->result(), WebResult::Success) << ok->error();
    EXPECT_EQ(ok->downloadHandlerText(), "application/x-test|clean|" + body);
    EXPECT_EQ(refused->result(), WebResult::ProtocolError);
    EXPECT_EQ(refused->responseCode(), 400);
}

TEST_F(WebTest, LocalFilesByUrlAndByPath) {
    // The process id keeps the directories of test processes running together apart.
    fs::path dir = fs::temp_directory_path() / ("vell_web_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // An accented letter, a space and a # all need escaping in a URL, while a plain path must be
    // taken literally, with no fragment cut off at the #.
    fs::path file = dir / "r\xC3\xA9vision #1.txt";
    std::string content = "42\n" + Bytes256();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any request reads it.
    std::ofstream(file, std::ios::binary) << content;

    auto byPath = WebRequest::Get(file.string());
    auto byUrl = WebRequest::Get("file://" + dir.string() + "/r%C3%A9vision%20%231.txt");
    auto missing = WebRequest::Get((dir / "no such file").string());
    auto directory = WebRequest::Get(dir.string());
    for (auto* r : {&byPath, &byUrl, &missing, &directory}) (*r)->Send();
    ASSERT_TRUE(RunUntil(
        [&] { return byPath->isDone() && byUrl->isDone() && missing->isDone() && directory->isDone(); }));
    for (auto* r : {&byPath, &byUrl}) {
        SCOPED_TRACE((*r)->url());
        EXPECT_EQ((*r)->result(), WebResult::Success) << (*r)->error();
        // A local file that was read reports 200 like a web answer, so callers can test both in
        // the same way.
        EXPECT_EQ((*r)->responseCode(), 200);
        EXPECT_EQ((*r)->downloadHandlerText(), content);
    }
    EXPECT_EQ(missing->result(), WebResult::ConnectionError);
    EXPECT_EQ(missing->responseCode(), 0);
    EXPECT_NE(missing->error().find((dir / "no such file").string()), std::string::npos) << missing->error();
    // A directory exists but has no body to give, so it fails as a missing file does and its error
    // also names the path.
    EXPECT_EQ(directory->result(), WebResult::ConnectionError);
    EXPECT_NE(directory->error().find(dir.string()), std::string::npos) << directory->error();
    fs::remove_all(dir);
}

// Runs `co_await request->Send()` and notes how it came back.
class Waiter : public Behaviour {
public:
    bool resumed = false;
    bool doneAtResume = false;
    long frameAtResume = -1;
    std::thread::id threadAtResume;

    // The request is taken by value, so the suspended routine holds a reference of its own.
    // ReleasedBeforeCompletionIsCancelled relies on this: destroying the routine releases the
    // request.
    Routine Await(std::shared_ptr<WebRequest> req) {
        co_await req->Send();
        resumed = true;
        doneAtResume = req->isDone();
        frameAtResume = Loop::Get().FrameCount();
        threadAtResume = std::this_thread::get_id();
    }
};

TEST_F(WebTest, RoutineResumesOnMainThreadAfterCompletion) {
    auto* waiter = GameObject::Create("waiter")->AddComponent<Waiter>();
    auto req = WebRequest::Get(Url("/hello"));
    // The routine runs at once up to its first wait, so the request is already sent when this
    // returns.
    ASSERT_TRUE(waiter->StartRoutine(waiter->Await(req)));
    EXPECT_FALSE(waiter->resumed);
    long doneFrame = -1;
    ASSERT_TRUE(RunUntil([&] {
        // Runs between frames and notes the count after the frame that finished the request. Had
        // the waiter resumed one frame later, its own count would be one higher and the comparison
        // below would fail.
        if (req->isDone() && doneFrame < 0) doneFrame = Loop::Get().FrameCount();
        return waiter->resumed;
    }));
    EXPECT_TRUE(waiter->doneAtResume);
    EXPECT_EQ(waiter->frameAtResume, doneFrame);  // same frame as the poll that saw it
    EXPECT_EQ(waiter->threadAtResume, std::this_thread::get_id());
    EXPECT_EQ(req->result(), WebResult::Success);

    // Awaiting a finished request goes straight on.
    waiter->resumed = false;
    waiter->StartRoutine(waiter->Await(req));
    // No frame has run since the start, so the routine went through the await without suspending.
    EXPECT_TRUE(waiter->resumed);
}

TEST_F(WebTest, ReleasedBeforeCompletionIsCancelled) {
    // Released by its owner.
    auto req = WebRequest::Get(Url("/slow"));
    req->Send();
    // Waits until the handler holds the request, so the release hits a transfer in progress and
    // not one still being set up.
    ASSERT_TRUE(RunUntil([&] { return slowStarted >= 1; }));
    req.reset();
    EXPECT_EQ(WebClient::Get().ActiveTransfers(), 0);

    // Released with the routine that awaited it, when its object is deactivated.
    auto* obj = GameObject::Create("waiter");
    auto* waiter = obj->AddComponent<Waiter>();
    auto held = WebRequest::Get(Url("/slow"));
    std::weak_ptr<WebRequest> watch = held;
    // Moving the pointer leaves the routine with the only strong reference, which is why the weak
    // pointer expires once deactivation destroys the routine.
    waiter->StartRoutine(waiter->Await(std::move(held)));
    ASSERT_TRUE(RunUntil([&] { return slowStarted >= 2; }));
    obj->SetActive(false);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(WebClient::Get().ActiveTransfers(), 0);

    // A fetch released before its answer never calls back.
    bool called = false;
    auto fetch = WebClient::Get().Fetch(Url("/slow"), 1024, [&](const FetchResult&) { called = true; });
    ASSERT_TRUE(RunUntil([&] { return slowStarted >= 3; }));
    EXPECT_TRUE(fetch.Active());
    fetch.Cancel();
    EXPECT_FALSE(fetch.Active());

    // The server answers later; nothing may resume or call back.
    stopping = true;
    // The raised flag frees the handlers at once, and 50 frames of at least 2 ms give their late
    // answers some 100 ms to arrive.
    Frames(50);
    EXPECT_FALSE(waiter->resumed);
    EXPECT_FALSE(called);
    EXPECT_EQ(WebClient::Get().ActiveTransfers(), 0);
}

TEST_F(WebTest, FetchDeliversBodyOrFailure) {
    // Sized up front because the callbacks write by index, in whatever order the transfers end.
    std::vector<FetchResult> results(3);
    std::vector<bool> called(3, false);
    std::vector<FetchHandle> handles;
    std::vector<std::string> urls = {Url("/bytes"), Url("/missing"),
                                     "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/"};
    for (size_t i = 0; i < urls.size(); ++i)
        handles.push_back(WebClient::Get().Fetch(urls[i], 1024, [&, i](const FetchResult& r) {
            EXPECT_FALSE(called[i]);
            called[i] = true;
            results[i] = r;
            // The handle's slot exists by now: callbacks come during later frames, after the loop
            // has stored all three handles. The client must cope with losing the handle while it
            // is still calling back.
            handles[i] = FetchHandle();  // releasing the handle inside its own callback
        }));
    ASSERT_TRUE(RunUntil([&] { return called[0] && called[1] && called[2]; }));
    std::string expected = Bytes256();
    EXPECT_TRUE(results[0].ok);
    EXPECT_EQ(results[0].responseCode, 200);
    EXPECT_EQ(results[0].body, std::vector<uint8_t>(expected.begin(), expected.end()));
    EXPECT_FALSE(results[1].ok);
    EXPECT_EQ(results[1].responseCode, 404);
    EXPECT_EQ(results[1].error, "HTTP/1.1 404 Not Found");
    EXPECT_FALSE(results[2].ok);
    EXPECT_EQ(results[2].error.rfind("Couldn't connect to server", 0), 0u) << results[2].error;
    EXPECT_EQ(WebClient::Get().ActiveTransfers(), 0);
}

// Every body has a cap: an announced length past it is refused at once, an endless body is
// cut off at the cap, and neither keeps what arrived.
TEST_F(WebTest, BodyPastItsCapFails) {
    FetchResult endless, announced;
    bool endlessDone = false, announcedDone = false;
    // 1 MiB is sixteen of the endless route's 64 KiB chunks. That route announces no length, so
    // only counting the bytes received can stop it.
    auto a = WebClient::Get().Fetch(Url("/endless"), 1 << 20, [&](const FetchResult& r) {
        endless = r;
        endlessDone = true;
    });
    // This route announces 256 bytes against a cap of 100, so it can fail before any of the body
    // is read.
    auto b = WebClient::Get().Fetch(Url("/bytes"), 100, [&](const FetchResult& r) {
        announced = r;
        announcedDone = true;
    });
    auto req = WebRequest::Get(Url("/endless"));
    // 262144 bytes, the number the error must quote. The chunk counter covers this stream and the
    // fetch together.
    req->SetMaxBodySize(256 * 1024);
    req->Send();
    ASSERT_TRUE(RunUntil([&] { return endlessDone && announcedDone && req->isDone(); }));
    for (const FetchResult* r : {&endless, &announced}) {
        EXPECT_FALSE(r->ok);
        EXPECT_TRUE(r->body.empty());
        EXPECT_NE(r->error.find("the body is larger than"), std::string::npos) << r->error;
    }
    // Stopped near the cap (the socket buffers hold a few MiB more), not after the whole stream.
    EXPECT_LT(endlessChunks.load(), 512);
    // The server's answer was fine and the client itself gave up, so this is neither a protocol
    // nor a connection error.
    EXPECT_EQ(req->result(), WebResult::DataProcessingError);
    EXPECT_NE(req->error().find("larger than 262144 bytes"), std::string::npos) << req->error();
    EXPECT_TRUE(req->downloadHandlerData().empty());
}

// A server that trickles below the low-speed floor fails the transfer instead of holding it.
TEST_F(WebTest, TransferBelowTheLowSpeedFloorFails) {
    // At least 1000 bytes a second, judged over one second; the trickling route manages about a
    // tenth of that.
    WebClient::SetLowSpeedFloor(1000, 1);
    auto req = WebRequest::Get(Url("/trickle"));
    req->Send();
    const auto start = std::chrono::steady_clock::now();
    bool done = RunUntil([&] { return req->isDone(); }, 5000);
    // The floor is shared by all transfers, so it is put back before the assertion, which leaves
    // the test at once when it fails.
    WebClient::SetLowSpeedFloor(1024, 30);
    ASSERT_TRUE(done);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(req->result(), WebResult::ConnectionError);
    EXPECT_NE(req->error().find("too slow"), std::string::npos) << req->error();
}

TEST_F(WebTest, BodyShorterThanContentLengthFails) {
    int rawPort = 0;
    int listener = ListenLoopback(rawPort);
    ASSERT_GE(listener, 0);
    std::thread raw([listener] {
        // One connection for the request and one for the fetch; each is closed after its reply, so
        // the second cannot reuse the first.
        for (int i = 0; i < 2; ++i) {
            int c = ::accept(listener, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            char buf[1024];
            // The request head may arrive in pieces, so it is read up to its blank line. Closing a
            // socket with unread input can reset the connection and lose the reply.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            // Promises 100 bytes and sends 10, so only the announced length tells the client that
            // the body is incomplete.
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789";
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    });
    std::string url = "http://127.0.0.1:" + std::to_string(rawPort) + "/short";
    auto req = WebRequest::Get(url);
    req->Send();
    ASSERT_TRUE(RunUntil([&] { return req->isDone(); }));
    FetchResult fetched;
    bool called = false;
    auto fetch = WebClient::Get().Fetch(url, 1024, [&](const FetchResult& r) {
        fetched = r;
        called = true;
    });
    ASSERT_TRUE(RunUntil([&] { return called; }));
    raw.join();
    ::close(listener);

    EXPECT_EQ(req->result(), WebResult::ConnectionError);
    EXPECT_EQ(req->error().rfind("Transferred a partial file", 0), 0u) << req->error();
    // The ten bytes that did arrive are dropped, so a partial body cannot be mistaken for a whole
    // one.
    EXPECT_TRUE(req->downloadHandlerData().empty());
    EXPECT_FALSE(fetched.ok);
    EXPECT_FALSE(fetched.error.empty());
}

TEST_F(WebTest, ManyParallelRequestsAllComplete) {
    constexpr int kCount = 200;
    std::vector<std::shared_ptr<WebRequest>> reqs;
    for (int i = 0; i < kCount; ++i) {
        reqs.push_back(WebRequest::Get(Url("/n/" + std::to_string(i))));
        reqs.back()->Send();
    }
    // Transfers count from the moment they are sent, including those still waiting for one of the
    // host's few connections.
    EXPECT_EQ(WebClient::Get().ActiveTransfers(), kCount);
    ASSERT_TRUE(RunUntil(
        [&] {
            for (auto& r : reqs)
                if (!r->isDone()) return false;
            return true;
        },
        20000));
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(reqs[i]->result(), WebResult::Success) << i << ": " << reqs[i]->error();
        // Answers may finish in any order, but each must land in the request that asked for it.
        ASSERT_EQ(reqs[i]->downloadHandlerText(), "n" + std::to_string(i));
    }
    EXPECT_EQ(WebClient::Get().ActiveTransfers(), 0);
}

TEST_F(WebTest, ReusesConnectionsAndCapsThemPerHost) {
    // Each connection has its own client port, so the number of different ports is the number of
    // connections used.
    std::set<std::string> ports;
    for (int i = 0; i < 10; ++i) {
        auto req = WebRequest::Get(Url("/port"));
        req->Send();
        ASSERT_TRUE(RunUntil([&] { return req->isDone(); }));
        ports.insert(req->downloadHandlerText());
    }
    EXPECT_EQ(ports.size(), 1u);  // one connection, kept between requests

    std::vector<std::shared_ptr<WebRequest>> reqs;
    for (int i = 0; i < 64; ++i) {
        reqs.push_back(WebRequest::Get(Url("/port?wait=1")));
        reqs.back()->Send();
    }
    ASSERT_TRUE(RunUntil([&] {
        for (auto& r : reqs)
            if (!r->isDone()) return false;
        return true;
    }));
    // Starts afresh so that only the ports of the parallel batch are counted.
    ports.clear();
    for (auto& r : reqs) ports.insert(r->downloadHandlerText());
    EXPECT_LE(ports.size(), 8u);
    // The server's own view of the cap: with at most eight handlers at once, 64 requests of 20 ms
    // need at least eight rounds.
    EXPECT_LE(maxInHandler.load(), 8);
    EXPECT_GE(maxInHandler.load(), 4);  // they did run side by side
}

TEST_F(WebTest, IdleWaitOfTheRealClockMovesTransfers) {
    // Each redirect needs another round of the multi handle; with only one round per
    // frame the chain could not finish in two frames.
    Loop::Get().UseRealClock();
    // Two frames a second leave about half a second of idle wait in each, and the six redirects
    // have to be followed during that time.
    Loop::Get().SetTargetFrameRate(2);
    auto req = WebRequest::Get(Url("/chain/6"));
    req->Send();
    Loop::Get().Frame();
    Loop::Get().Frame();
    EXPECT_TRUE(req->isDone());
    EXPECT_EQ(req->downloadHandlerText(), "end");
    Loop::Get().SetTargetFrameRate(60);
}

TEST_F(WebTest, KeepsWorkingAfterLoopReset) {
    auto first = WebRequest::Get(Url("/hello"));
    first->Send();
    ASSERT_TRUE(RunUntil([&] { return first->isDone(); }));
    Loop::Get().Reset();  // drops the loop's services
    Loop::Get().UseManualClock();
    auto second = WebRequest::Get(Url("/hello"));
    second->Send();
    // If the client did not attach itself to the loop again after the reset, no frame would move
    // this request and the 500 frames would run out.
    ASSERT_TRUE(RunUntil([&] { return second->isDone(); }, 500));
    EXPECT_EQ(second->result(), WebResult::Success);
}

}  // namespace
