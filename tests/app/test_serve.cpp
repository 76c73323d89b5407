// vell serve against clients that hold connections open, trickle their headers, send large bodies
// or come all at once: the server program on a loopback port, with raw sockets as clients.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a normal request may take while the server is under attack.
constexpr auto kAnswered = 2s;

// vell-serve on a free loopback port, serving a folder with "a.txt", ended by SIGTERM.
class ServerProgram {
public:
    explicit ServerProgram(std::vector<std::string> extra = {}) {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("vell-serve-test-" + std::to_string(rd()));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "a.txt") << "hello\n";
        std::vector<std::string> args = {VELL_SERVE_PROGRAM, dir_.string(), "--port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
        // "serving DIR on http://127.0.0.1:PORT"
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        const size_t colon = line.rfind(':');
        if (colon == std::string::npos) throw std::runtime_error("the server did not start: " + line);
        port_ = std::stoi(line.substr(colon + 1));
    }
    ~ServerProgram() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    int port() const { return port_; }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

struct Answer {
    int status = 0;
    std::string head, body;
    bool closes() const { return head.find("Connection: close") != std::string::npos; }
};

// A client connection from `source`, an address of the loopback network.
class Client {
public:
    explicit Client(int port, const char* source = "127.0.0.1", bool wait = true) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) throw std::runtime_error("bind");
        if (!wait) ::fcntl(fd_, F_SETFL, O_NONBLOCK);
        const int rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (rc != 0 && !(!wait && errno == EINPROGRESS)) throw std::runtime_error("connect");
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int fd() const { return fd_; }
    void Blocking() { ::fcntl(fd_, F_SETFL, 0); }

    // False once the server has closed the connection.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // The next answer (its body by Content-Length, or up to the end of the connection), if it
    // comes whole before `within`.
    std::optional<Answer> Read(Clock::duration within = kAnswered) {
        const auto end = Clock::now() + within;
        size_t headEnd;
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!Fill(end)) return std::nullopt;
        Answer a;
        a.head = buffer_.substr(0, headEnd + 4);
        a.status = std::stoi(a.head.substr(9, 3));
        buffer_.erase(0, headEnd + 4);
        const size_t cl = a.head.find("Content-Length: ");
        if (cl != std::string::npos) {
            const size_t length = std::stoul(a.head.substr(cl + 16));
            while (buffer_.size() < length)
                if (!Fill(end)) return std::nullopt;
            a.body = buffer_.substr(0, length);
            buffer_.erase(0, length);
        } else {
            while (Fill(end)) {
            }
            a.body = std::exchange(buffer_, {});
        }
        return a;
    }

    // Whether the server ends the connection before `within`.
    bool Ended(Clock::duration within) {
        const auto end = Clock::now() + within;
        while (Fill(end)) {
        }
        return ended_;
    }

private:
    bool Fill(Clock::time_point end) {
        if (ended_) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        buffer_.append(buf, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
    bool ended_ = false;
};

std::optional<Answer> Get(int port, const char* source = "127.0.0.1") {
    Client c(port, source);
    c.Send("GET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return c.Read();
}

void ExpectAnswered(int port, const char* source = "127.0.0.1") {
    const auto a = Get(port, source);
    ASSERT_TRUE(a) << "no answer within " << kAnswered.count() << " s";
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->body, "hello\n");
}

}  // namespace

// Connections that never send a byte hold no worker; they are closed at the headers' deadline.
TEST(Serve, AnswersWhileManyConnectionsSendNothing) {
    ServerProgram server;
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<Client>(server.port()));
    ExpectAnswered(server.port());
    ExpectAnswered(server.port());
    EXPECT_EQ(std::count_if(idle.begin(), idle.end(), [](auto& c) { return !c->Ended(8s); }), 0)
        << "idle connections still open";
    ExpectAnswered(server.port());
}

// A header line every 2 s keeps each read within its own time-out, but not the whole block
// within its deadline.
TEST(Serve, AnswersWhileHeadersTrickle) {
    ServerProgram server;
    std::vector<std::unique_ptr<Client>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<Client>(server.port()));
        slow.back()->Send("GET /a.txt HTTP/1.1\r\n");
    }
    ExpectAnswered(server.port());
    const auto start = Clock::now();
    for (int line = 1; line <= 3; ++line) {
        std::this_thread::sleep_until(start + line * 2s);
        for (auto& c : slow) c->Send("X-Line: " + std::to_string(line) + "\r\n");
        ExpectAnswered(server.port());
    }
    EXPECT_EQ(std::count_if(slow.begin(), slow.end(), [](auto& c) { return !c->Ended(1s); }), 0)
        << "trickling connections still open";
}

// Requests whose bodies never come hold workers, but one client holds only its share of them.
TEST(Serve, OneClientDoesNotHoldEveryWorker) {
    ServerProgram server({"--account"});
    std::vector<std::unique_ptr<Client>> holders;
    for (int i = 0; i < 40; ++i) {
        holders.push_back(std::make_unique<Client>(server.port()));
        holders.back()->Send("POST /order HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n");
    }
    std::this_thread::sleep_for(200ms);  // the holders reach the workers first
    ExpectAnswered(server.port(), "127.0.0.2");
}

// Many requests on one connection, sent at once: each is answered in turn, on that connection.
TEST(Serve, KeepsAConnectionForManyRequests) {
    ServerProgram server;
    Client c(server.port());
    std::string requests;
    for (int i = 0; i < 100; ++i) requests += "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(c.Send(requests));
    for (int i = 0; i < 100; ++i) {
        const auto a = c.Read();
        ASSERT_TRUE(a) << "answer " << i;
        ASSERT_EQ(a->status, 200) << "answer " << i;
        ASSERT_EQ(a->body, "hello\n");
        ASSERT_FALSE(a->closes()) << "answer " << i;
    }
}

// Connections that arrive together all wait in the listen backlog, rather than some having
// their handshake dropped and tried again a second later.
TEST(Serve, TakesABurstOfConnections) {
    ServerProgram server;
    std::vector<std::unique_ptr<Client>> burst;
    const auto start = Clock::now();
    for (int i = 0; i < 200; ++i) burst.push_back(std::make_unique<Client>(server.port(), "127.0.0.1", false));
    for (auto& c : burst) {
        pollfd p{c->fd(), POLLOUT, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
    }
    EXPECT_LT(Clock::now() - start, 900ms);  // a dropped handshake is tried again after 1 s
    for (auto& c : burst) {
        c->Blocking();
        c->Send("GET /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    }
    for (auto& c : burst) {
        const auto a = c->Read(10s);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 200);
    }
}

// Bodies over the account routes' limit are refused without being read; the connection ends.
TEST(Serve, RefusesLargeBodiesBeforeReadingThem) {
    std::string chunked;
    for (int i = 0; i < 32; ++i) chunked += "10000\r\n" + std::string(0x10000, 'x') + "\r\n";  // 2 MiB
    chunked += "0\r\n\r\n";
    const std::string longHeaders(70 * 1024, 'h');
    struct Case {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"a length over the limit, no body sent",
         "POST /order HTTP/1.1\r\nHost: x\r\nContent-Length: 1500000000\r\n\r\n", 413},
        {"the same, asking to continue",
         "POST /order HTTP/1.1\r\nHost: x\r\nContent-Length: 1500000000\r\nExpect: 100-continue\r\n\r\n", 413},
        {"a chunked body over the limit", "POST /order HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked,
         413},
        {"a chunked body under it that does not decrypt",
         "POST /order HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n", 400},
        {"a body on a route that reads none", "PUT /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 1500000000\r\n\r\n",
         404},
        {"headers that never end", "GET /a.txt HTTP/1.1\r\nX-Long: " + longHeaders, 431},
    };
    ServerProgram server({"--account"});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Client c(server.port());
        c.Send(k.request);  // may fail part-way once the server has answered
        const auto a = c.Read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, k.status);
        if (k.status != 400) {
            EXPECT_TRUE(a->closes());
            EXPECT_TRUE(c.Ended(kAnswered));
        }
    }
    ExpectAnswered(server.port());
}
