// vell echo: a loopback TCP server that sends every byte back, for trying the network client.
#include <asio.hpp>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"

namespace vell::app {

namespace {

using asio::ip::tcp;

// The defaults listen on loopback only, on a port the system picks.
struct EchoOptions {
    std::string host = "127.0.0.1";
    int port = 0;
    bool verbose = false;
};

// One connection, kept alive by the handler of its pending read or write. When a handler returns
// without starting another operation, the last reference goes and the socket closes.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, bool verbose) : m_socket(std::move(socket)), m_verbose(verbose) {
        asio::error_code ec;
        // The peer may already be gone; the error form avoids a throw and leaves `m_peer` as "?".
        const tcp::endpoint peer = m_socket.remote_endpoint(ec);
        if (!ec) m_peer = peer.address().to_string() + ":" + std::to_string(peer.port());
    }
    ~Session() {
        if (m_verbose) std::cout << "connection from " << m_peer << " ended after " << m_received << " bytes" << std::endl;
    }

    // Alternates one read with one write, so a single buffer is enough. `shared_from_this` needs
    // an owning shared_ptr, so this cannot be called from the constructor.
    void Read() {
        m_socket.async_read_some(asio::buffer(m_buffer),
                                 [self = shared_from_this()](asio::error_code ec, size_t n) {
                                     if (ec) return;  // closed or reset: the session ends
                                     self->m_received += n;
                                     // Sends exactly the `n` bytes read, in several writes if
                                     // needed. The next read waits for the end, because it would
                                     // overwrite the buffer.
                                     asio::async_write(self->m_socket, asio::buffer(self->m_buffer.data(), n),
                                                       [self](asio::error_code ec, size_t) {
                                                           if (!ec) self->Read();
                                                       });
                                 });
    }

private:
    tcp::socket m_socket;
    const bool m_verbose;
    std::string m_peer = "?";
    uint64_t m_received = 0;
    std::vector<uint8_t> m_buffer = std::vector<uint8_t>(64 * 1024);
};

// Each call accepts one connection and then queues the next. The acceptor is held by reference and
// must outlive `io.run()`.
void Accept(tcp::acceptor& acceptor, bool verbose) {
    acceptor.async_accept([&acceptor, verbose](asio::error_code ec, tcp::socket socket) {
        if (ec) return;
        asio::error_code ignored;
        // Small echoes go out at once instead of waiting to be joined; a failure here does not
        // matter.
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<Session>(std::move(socket), verbose)->Read();
        Accept(acceptor, verbose);
    });
}

int Echo(const EchoOptions& o) {
    try {
        asio::io_context io;
        tcp::resolver resolver(io);
        const tcp::endpoint endpoint =
            *resolver.resolve(o.host, std::to_string(o.port), tcp::resolver::numeric_service).begin();
        tcp::acceptor acceptor(io);
        asio::error_code ec;
        acceptor.open(endpoint.protocol(), ec);
        // Each step runs only if the one before succeeded, so `ec` keeps the first error. Address
        // reuse must be set before `bind` to have an effect on it.
        if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            std::cerr << "vell echo: cannot listen on " << o.host << ":" << o.port << ": " << ec.message()
                      << (ec == asio::error::address_in_use ? " (--port 0 picks a free port)" : "") << "\n";
            return kFailed;
        }
        // Asked after `bind`, so port 0 shows the port actually chosen.
        const tcp::endpoint bound = acceptor.local_endpoint();
        std::cout << "listening on " << bound.address().to_string() << ":" << bound.port() << std::endl;

        bool interrupted = false;
        asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](asio::error_code ec, int) {
            // A cancelled wait also calls this handler, with an error, and must not count as an
            // interruption.
            interrupted = !ec;
            io.stop();
        });
        // Queued before `run`, which returns once it has no work left.
        Accept(acceptor, o.verbose);
        io.run();
        return interrupted ? kInterrupted : kDone;
    } catch (const std::exception& e) {
        // Reached for example when the host name cannot be resolved.
        std::cerr << "vell echo: " << e.what() << "\n";
        return kFailed;
    }
}

}  // namespace

Action AddEcho(CLI::App& cli) {
    auto o = std::make_shared<EchoOptions>();
    CLI::App* echo = cli.add_subcommand("echo", "Run a TCP echo server for trying the network client");
    echo->add_option("--host", o->host, "Address to listen on")->capture_default_str();
    echo->add_option("--port", o->port, "Port to listen on; 0 picks a free one")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    echo->add_flag("--verbose", o->verbose, "Print how many bytes each connection sent when it ends");
    return [o] { return Echo(*o); };
}

}  // namespace vell::app
