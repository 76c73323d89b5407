#include "HttpFront.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace vell::app {

namespace {

thread_local bool closeAfterAnswer = false;

constexpr std::string_view kHeadersTooLong =
    "HTTP/1.1 431 Request Header Fields Too Large\r\n"
    "Content-Type: text/plain\r\nContent-Length: 25\r\nConnection: close\r\n\r\n"
    "the headers are too long\n";

// Waits until `fd` is ready for `events`, at most `ms` milliseconds.
bool Wait(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, ms);
        if (n >= 0) return n > 0;
        if (errno != EINTR) return false;
    }
}

// A connection as the HTTP library reads and writes it on a worker: first the bytes the event
// thread has read already, then the socket, with the library's time-out for each read and write.
// What the library leaves unread (a request sent before this answer) stays in `buffer`.
class ConnectionStream final : public httplib::Stream {
public:
    struct Ends {
        std::string remote, local;
        int remotePort = -1, localPort = -1;
    };

    ConnectionStream(int fd, std::string& buffer, const Ends& ends, int readMs, int writeMs)
        : fd_(fd), buffer_(buffer), ends_(ends), readMs_(readMs), writeMs_(writeMs) {}
    ~ConnectionStream() override { buffer_.erase(0, pos_); }

    bool is_readable() const override { return pos_ < buffer_.size() || Wait(fd_, POLLIN, readMs_); }
    bool is_writable() const override { return Wait(fd_, POLLOUT, writeMs_); }

    ssize_t read(char* ptr, size_t size) override {
        if (pos_ == buffer_.size()) {
            buffer_.clear();
            pos_ = 0;
            // The library reads headers a byte at a time: fill a buffer rather than call recv for each.
            if (size >= sizeof chunk_) return Receive(ptr, size);
            const ssize_t n = Receive(chunk_.data(), chunk_.size());
            if (n <= 0) return n;
            buffer_.assign(chunk_.data(), static_cast<size_t>(n));
        }
        const size_t n = std::min(size, buffer_.size() - pos_);
        std::memcpy(ptr, buffer_.data() + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Wait(fd_, POLLOUT, writeMs_)) return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = ends_.remote;
        port = ends_.remotePort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = ends_.local;
        port = ends_.localPort;
    }
    socket_t socket() const override { return fd_; }

private:
    // The socket is non-blocking (the event thread's reads made it so): wait, then read.
    ssize_t Receive(char* ptr, size_t size) {
        for (;;) {
            if (!Wait(fd_, POLLIN, readMs_)) return -1;
            const ssize_t n = ::recv(fd_, ptr, size, 0);
            if (n >= 0) return n;
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        }
    }

    int fd_;
    std::string& buffer_;
    size_t pos_ = 0;
    const Ends& ends_;
    int readMs_, writeMs_;
    std::array<char, 4096> chunk_;
};

}  // namespace

class HttpFront::Router : public httplib::Server {
public:
    using httplib::Server::process_request;
    // The library ends a body it is writing once its listening socket is gone.
    void SetListening(socket_t fd) { svr_sock_ = fd; }
    int ReadMs() const { return static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000); }
    int WriteMs() const { return static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000); }
};

struct HttpFront::Connection {
    enum class State { Waiting, Ready, Busy, Refusing, Closed };

    Connection(asio::ip::tcp::socket s, asio::io_context& io) : socket(std::move(s)), deadline(io) {}

    asio::ip::tcp::socket socket;
    asio::steady_timer deadline;
    State state = State::Waiting;
    uint64_t wait = 0;      // counts the waits for a request, so that a late deadline knows its own
    std::string buffer;     // read from the client, not yet taken by the library
    size_t scanned = 0;     // the part of `buffer` known to hold no end of headers
    size_t answered = 0;
    ConnectionStream::Ends ends;
    std::array<char, 4096> chunk;
};

HttpFront::HttpFront(Limits limits)
    : limits_(limits),
      router_(std::make_unique<Router>()),
      work_(asio::make_work_guard(io_)),
      acceptor_(io_),
      acceptPause_(io_),
      pool_(limits.workers),
      idleWorkers_(limits.workers) {
    // The Keep-Alive header tells clients what this front does.
    router_->set_keep_alive_max_count(limits_.requestsPerConnection);
    router_->set_keep_alive_timeout(
        std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(limits_.headerDeadline).count()));
}

HttpFront::~HttpFront() { pool_.join(); }

httplib::Server& HttpFront::routes() { return *router_; }

void HttpFront::CloseAfterAnswer(httplib::Response& res) {
    closeAfterAnswer = true;
    res.set_header("Connection", "close");
}

int HttpFront::Listen(const std::string& host, int port, std::error_code& ec) {
    using asio::ip::tcp;
    tcp::resolver resolver(io_);
    const auto found =
        resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec) return -1;
    for (const auto& entry : found) {
        acceptor_.open(entry.endpoint().protocol(), ec);
        // Address reuse allows a quick restart; port reuse is left off, as it would let a second
        // server share a port in use and answer in turns with the first.
        if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(entry.endpoint(), ec);
        if (!ec) acceptor_.listen(limits_.backlog, ec);
        if (!ec) {
            router_->SetListening(acceptor_.native_handle());
            return acceptor_.local_endpoint().port();
        }
        std::error_code ignored;
        acceptor_.close(ignored);
    }
    if (!ec) ec = asio::error::host_not_found;
    return -1;
}

void HttpFront::Run() {
    asio::post(io_, [this] { Accept(); });
    io_.run();
    pool_.join();
}

void HttpFront::Stop() {
    asio::post(io_, [this] {
        if (stopping_.exchange(true)) return;
        std::error_code ec;
        router_->SetListening(INVALID_SOCKET);
        acceptor_.close(ec);
        acceptPause_.cancel();
        for (const Ptr& c : std::vector<Ptr>(open_.begin(), open_.end())) {
            // A worker owns a busy socket until it is done: wake it instead.
            if (c->state == Connection::State::Busy)
                ::shutdown(c->socket.native_handle(), SHUT_RDWR);
            else
                Close(c);
        }
        EndIfIdle();
    });
}

void HttpFront::Accept() {
    if (accepting_ || stopping_ || open_.size() >= limits_.connections) return;
    accepting_ = true;
    acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
        accepting_ = false;
        if (stopping_) return;
        if (ec) {
            // Out of descriptors, or a connection gone before it was taken: try again soon.
            acceptPause_.expires_after(std::chrono::milliseconds(50));
            acceptPause_.async_wait([this](std::error_code e) {
                if (!e) Accept();
            });
            return;
        }
        auto c = std::make_shared<Connection>(std::move(socket), io_);
        std::error_code e;
        c->socket.set_option(asio::ip::tcp::no_delay(true), e);
        const auto remote = c->socket.remote_endpoint(e);
        const auto local = c->socket.local_endpoint(e);
        if (!e) {
            c->ends = {remote.address().to_string(), local.address().to_string(), remote.port(), local.port()};
            open_.insert(c);
            AwaitRequest(c);
        }
        Accept();
    });
}

void HttpFront::AwaitRequest(const Ptr& c) {
    c->state = Connection::State::Waiting;
    c->scanned = 0;
    const uint64_t wait = ++c->wait;
    c->deadline.expires_after(limits_.headerDeadline);
    c->deadline.async_wait([this, c, wait](std::error_code ec) {
        if (!ec && c->state == Connection::State::Waiting && c->wait == wait) Close(c);
    });
    ReadHeaders(c);
}

void HttpFront::ReadHeaders(const Ptr& c) {
    // An end of headers may straddle what was scanned and what came since.
    const size_t from = c->scanned >= 3 ? c->scanned - 3 : 0;
    if (c->buffer.find("\r\n\r\n", from) != std::string::npos) {
        c->state = Connection::State::Ready;
        c->deadline.cancel();
        ready_.push_back(c);
        Dispatch();
        return;
    }
    c->scanned = c->buffer.size();
    if (c->buffer.size() > limits_.headerBytes) {
        Refuse(c, kHeadersTooLong);
        return;
    }
    c->socket.async_read_some(asio::buffer(c->chunk), [this, c](std::error_code ec, size_t n) {
        if (c->state != Connection::State::Waiting) return;
        if (ec) {
            Close(c);
            return;
        }
        c->buffer.append(c->chunk.data(), n);
        ReadHeaders(c);
    });
}

void HttpFront::Dispatch() {
    for (auto it = ready_.begin(); it != ready_.end() && idleWorkers_ > 0;) {
        const Ptr c = *it;
        size_t& held = held_[c->ends.remote];
        if (held >= limits_.workersPerClient) {
            ++it;
            continue;
        }
        ++held;
        --idleWorkers_;
        ++busy_;
        it = ready_.erase(it);
        c->state = Connection::State::Busy;
        asio::post(pool_, [this, c] { Serve(c); });
    }
}

void HttpFront::Serve(const Ptr& c) {
    bool keep = false;
    {
        ConnectionStream stream(c->socket.native_handle(), c->buffer, c->ends, router_->ReadMs(), router_->WriteMs());
        const bool last = c->answered + 1 >= limits_.requestsPerConnection || stopping_;
        bool clientCloses = false;
        closeAfterAnswer = false;
        try {
            keep = router_->process_request(stream, last, clientCloses, nullptr) && !clientCloses && !last &&
                   !closeAfterAnswer;
        } catch (const std::exception&) {
            keep = false;
        }
    }
    asio::post(io_, [this, c, keep] { Finished(c, keep); });
}

void HttpFront::Finished(const Ptr& c, bool keep) {
    auto held = held_.find(c->ends.remote);
    if (--held->second == 0) held_.erase(held);
    ++idleWorkers_;
    --busy_;
    c->state = Connection::State::Waiting;
    if (keep && !stopping_) {
        ++c->answered;
        AwaitRequest(c);
    } else {
        Close(c);
    }
    Dispatch();
    EndIfIdle();
}

void HttpFront::Refuse(const Ptr& c, std::string_view answer) {
    c->state = Connection::State::Refusing;
    asio::async_write(c->socket, asio::buffer(answer.data(), answer.size()),
                      [this, c](std::error_code, size_t) { Close(c); });
}

void HttpFront::Close(const Ptr& c) {
    if (c->state == Connection::State::Closed) return;
    if (c->state == Connection::State::Ready) ready_.erase(std::find(ready_.begin(), ready_.end(), c));
    c->state = Connection::State::Closed;
    std::error_code ec;
    c->deadline.cancel();
    c->socket.close(ec);
    open_.erase(c);
    Accept();  // a place is free
}

void HttpFront::EndIfIdle() {
    if (stopping_ && busy_ == 0) work_.reset();
}

}  // namespace vell::app
