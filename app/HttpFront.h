#pragma once

// The connections of `vell serve`. One event thread accepts them and reads each request's
// header block under one deadline; only a request whose headers are complete takes a worker
// thread, which hands it to the HTTP library's routes. A connection that sends nothing, or
// trickles its headers, costs a socket and a small buffer, never a thread, and is closed at the
// deadline. Past the limit of open connections, new ones wait in the listen backlog. One client
// (an address) holds at most part of the workers: its other requests wait, complete, until one
// of its own is done.

#include <httplib.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

namespace vell::app {

class HttpFront {
public:
    struct Limits {
        size_t workers = 32;
        size_t workersPerClient = 24;  // the rest stay for other clients
        size_t connections = 512;      // open at once
        // From the accept, or from the end of the previous answer, to the end of the headers.
        std::chrono::milliseconds headerDeadline{5000};
        size_t headerBytes = 64 * 1024;  // a longer header block is refused (431)
        size_t requestsPerConnection = 1000;
        int backlog = asio::socket_base::max_listen_connections;
    };

    explicit HttpFront(Limits limits);
    HttpFront() : HttpFront(Limits{}) {}
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Where the routes, the logger and the read and write time-outs are set.
    httplib::Server& routes();

    // Listens on host:port (0 picks a free port): the port, or -1 with the reason in `error`.
    int Listen(const std::string& host, int port, std::error_code& error);
    // Serves until Stop(); requests being answered are cut.
    void Run();
    // From any thread, also before Run().
    void Stop();

    // From a route: the connection ends after this answer, which says so (for a request whose
    // body is not read whole).
    static void CloseAfterAnswer(httplib::Response& res);

private:
    struct Connection;
    using Ptr = std::shared_ptr<Connection>;
    class Router;

    void Accept();
    void AwaitRequest(const Ptr& c);
    void ReadHeaders(const Ptr& c);
    void Dispatch();
    void Serve(const Ptr& c);
    void Finished(const Ptr& c, bool keep);
    void Close(const Ptr& c);
    void Refuse(const Ptr& c, std::string_view answer);
    void EndIfIdle();

    Limits limits_;
    std::unique_ptr<Router> router_;
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer acceptPause_;
    asio::thread_pool pool_;

    // Touched by the event thread only.
    std::set<Ptr> open_;
    std::deque<Ptr> ready_;                 // headers complete, waiting for a worker
    std::map<std::string, size_t> held_;    // workers per client address
    size_t idleWorkers_ = 0;
    size_t busy_ = 0;
    bool accepting_ = false;
    std::atomic<bool> stopping_{false};
};

}  // namespace vell::app
