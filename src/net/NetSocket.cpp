#include "net/NetSocket.h"

#include <asio.hpp>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "engine/Log.h"

namespace vell {

namespace {

using asio::ip::tcp;

// The process's network thread: every completion of every socket runs here.
struct IoThread {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    std::thread worker;

    IoThread() : worker([this] { Run(); }) {}

    void Run() {
        // A completion that throws is logged and the thread goes on with the others.
        for (;;) {
            try {
                io.run();
                return;
            } catch (const std::exception& e) {
                engine::Log::Exception(e, "network thread");
            } catch (...) {
                engine::Log::Exception(std::current_exception(), "network thread");
            }
        }
    }
};

asio::io_context& Io() {
    // Never destroyed: sockets closed from other static destructors still deregister from it.
    static IoThread* const thread = new IoThread();
    // The worker is stopped and joined at exit; completions still queued then are not run.
    static struct Joiner {
        ~Joiner() {
            thread->guard.reset();
            thread->io.stop();
            if (thread->worker.joinable() && thread->worker.get_id() != std::this_thread::get_id())
                thread->worker.join();
        }
    } joiner;
    return thread->io;
}

// Sends gathered into one write at most.
constexpr size_t kMaxGather = 64;
// Written buffers kept for later sends, so that steady traffic does not allocate, up to this
// many bytes of storage per connection.
constexpr size_t kMaxSpareBytes = 1024 * 1024;

}  // namespace

class NetWork::NetSocket::TcpClient : public std::enable_shared_from_this<TcpClient> {
public:
    TcpClient(asio::io_context& io, std::shared_ptr<Shared> shared, NotifyEventCallback notify, DataCall data)
        : m_socket(io),
          m_resolver(io),
          m_shared(std::move(shared)),
          m_notify(std::move(notify)),
          m_data(std::move(data)) {}

    bool Connected() const { return m_connected.load(); }

    void StartConnect(const std::string& host, uint16_t port) {
        asio::error_code ec;
        const asio::ip::address address = asio::ip::make_address(host, ec);
        if (!ec) {
            // An address needs no lookup.
            m_endpoints.assign(1, tcp::endpoint(address, port));
            ConnectNext();
            return;
        }
        m_resolver.async_resolve(host, std::to_string(port), tcp::resolver::numeric_service,
                                 [self = shared_from_this()](const asio::error_code& ec,
                                                             const tcp::resolver::results_type& results) {
                                     std::lock_guard lock(self->m_lock);
                                     self->Resolved(ec, results);
                                 });
    }

    // Queues a copy of the buffer, under the send lock only; false when the socket is not connected.
    bool Queue(std::span<const uint8_t> buffer) {
        if (m_released.load() || !m_connected.load()) return false;
        if (buffer.empty()) return true;
        std::lock_guard lock(m_sendLock);
        if (m_spare.empty()) {
            m_queued.emplace_back(buffer.begin(), buffer.end());
        } else {
            m_spareBytes -= m_spare.back().capacity();
            m_queued.push_back(std::move(m_spare.back()));
            m_spare.pop_back();
            m_queued.back().assign(buffer.begin(), buffer.end());
        }
        return true;
    }

    // Writes what is queued now, on the calling thread, unless a write is out: its completion
    // takes the queue along.
    void FlushNow() {
        std::lock_guard lock(m_lock);
        if (!m_released) Flush();
    }

    // Shuts the connection down and closes it; every later completion of it is dropped.
    void Release() {
        if (m_socket.is_open()) {
            asio::error_code ignored;
            if (m_connected) m_socket.shutdown(tcp::socket::shutdown_both, ignored);
            m_socket.close(ignored);
        }
        m_resolver.cancel();
        m_connected = false;
        m_released = true;
        // Buffers of a write in flight stay until its (dropped) completion.
    }

    // The per-client lock; the members below are used under it unless they say otherwise.
    std::mutex m_lock;

private:
    void Raise(SocketEvent event, int32_t code = 0, const std::string& msg = {}) {
        if (m_shared->m_bConnect.load() && m_notify) m_notify(event.typeCode, event.eventCode, code, msg);
    }

    void Resolved(const asio::error_code& ec, const tcp::resolver::results_type& results) {
        if (m_released) return;
        if (ec) {
            Raise(socket_event::kConnectFailed, ec.value(), ec.message());
            return;
        }
        m_endpoints.clear();
        for (const auto& entry : results) m_endpoints.push_back(entry.endpoint());
        if (m_endpoints.empty()) {
            const asio::error_code none = asio::error::host_not_found;
            Raise(socket_event::kConnectFailed, none.value(), none.message());
            return;
        }
        ConnectNext();
    }

    void ConnectNext() {
        asio::error_code ignored;
        m_socket.close(ignored);  // a socket left by a failed attempt at the previous address
        const tcp::endpoint endpoint = m_endpoints[m_nextEndpoint++];
        m_socket.async_connect(endpoint, [self = shared_from_this()](const asio::error_code& ec) {
            std::lock_guard lock(self->m_lock);
            self->ConnectCallback(ec);
        });
    }

    void ConnectCallback(const asio::error_code& ec) {
        if (m_released) return;
        if (ec) {
            if (m_nextEndpoint < m_endpoints.size()) {
                ConnectNext();
                return;
            }
            Raise(socket_event::kConnectFailed, ec.value(), ec.message());
            return;
        }
        if (!m_socket.is_open()) {
            Raise(socket_event::kConnectGaveNothing);
            return;
        }
        asio::error_code ignored;
        m_socket.set_option(tcp::no_delay(true), ignored);  // frames are small and latency counts
        m_connected = true;
        Raise(socket_event::kConnected);
        AsyncRecive();
    }

    void AsyncRecive() {
        if (!m_connected || !m_socket.is_open()) {
            Raise(socket_event::kReceiveNotStarted);
            return;
        }
        m_socket.async_read_some(asio::buffer(m_shared->recvData.data(), RecvSize),
                                 [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                                     std::lock_guard lock(self->m_lock);
                                     self->RecvData(ec, n);
                                 });
    }

    void RecvData(const asio::error_code& ec, size_t n) {
        if (m_released) return;
        if (!m_connected) {
            Raise(socket_event::kReceivedUnconnected);
            return;
        }
        int32_t length = static_cast<int32_t>(n);
        if (ec == asio::error::eof) {
            length = 0;  // the peer closed the stream: receiving ends without an event
        } else if (ec) {
            m_connected = false;
            Raise(socket_event::kReceiveFailed, ec.value(), ec.message());
            length = -1;
        }
        if (m_data && !m_data(m_shared->recvData.data(), length)) {
            Release();
            return;
        }
        if (length >= 1) AsyncRecive();
    }

    // Moves what was queued behind the buffers in flight and writes them, unless a write is out.
    void Flush() {
        {
            std::lock_guard lock(m_sendLock);
            TakeQueued();
        }
        if (!m_outgoing.empty() && !m_writing) WriteQueued();
    }
    void TakeQueued() {
        for (std::vector<uint8_t>& b : m_queued) m_outgoing.push_back(std::move(b));
        m_queued.clear();
    }

    // Every send queued so far, whose completion is now known to come without a connection.
    size_t TakeAllSends() {
        std::lock_guard lock(m_sendLock);
        const size_t n = m_outgoing.size() + m_queued.size();
        m_outgoing.clear();
        m_sentOfFront = 0;
        m_queued.clear();
        return n;
    }

    // Writes the first queued buffers in one gathered write.
    void WriteQueued() {
        std::vector<asio::const_buffer> buffers;
        buffers.reserve(std::min(m_outgoing.size(), kMaxGather));
        for (size_t i = 0; i < m_outgoing.size() && i < kMaxGather; ++i) {
            const std::vector<uint8_t>& b = m_outgoing[i];
            const size_t skip = i == 0 ? m_sentOfFront : 0;
            buffers.emplace_back(b.data() + skip, b.size() - skip);
        }
        m_writing = true;
        m_socket.async_write_some(buffers, [self = shared_from_this()](const asio::error_code& ec, size_t n) {
            std::lock_guard lock(self->m_lock);
            self->SendCallback(ec, n);
        });
    }

    void SendCallback(const asio::error_code& ec, size_t n) {
        m_writing = false;
        if (m_released) return;
        if (!m_connected) {
            // Every send still waiting finishes without a connection.
            for (size_t i = TakeAllSends(); i > 0; --i) Raise(socket_event::kSentUnconnected);
            return;
        }
        if (ec) {
            m_connected = false;
            Raise(socket_event::kSendFailed, ec.value(), ec.message());
            for (size_t i = TakeAllSends(); i > 1; --i) Raise(socket_event::kSentUnconnected);
            return;
        }
        {
            // Drop what the write took, whole buffers first, and take what was queued meanwhile.
            std::lock_guard lock(m_sendLock);
            while (n > 0 && !m_outgoing.empty()) {
                const size_t left = m_outgoing.front().size() - m_sentOfFront;
                if (n < left) {
                    m_sentOfFront += n;
                    break;
                }
                n -= left;
                if (const size_t c = m_outgoing.front().capacity(); m_spareBytes + c <= kMaxSpareBytes) {
                    m_spareBytes += c;
                    m_spare.push_back(std::move(m_outgoing.front()));
                }
                m_outgoing.pop_front();
                m_sentOfFront = 0;
            }
            TakeQueued();
        }
        if (!m_outgoing.empty()) WriteQueued();
    }

    tcp::socket m_socket;
    tcp::resolver m_resolver;
    std::shared_ptr<Shared> m_shared;
    const NotifyEventCallback m_notify;
    const DataCall m_data;
    std::vector<tcp::endpoint> m_endpoints;
    size_t m_nextEndpoint = 0;
    // Buffers being written; m_sentOfFront bytes of the first one are out already.
    std::deque<std::vector<uint8_t>> m_outgoing;
    size_t m_sentOfFront = 0;
    bool m_writing = false;
    // Written under m_lock, also read by Send without it.
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_connected{false};

    // Guards the buffers queued by Send and not yet moved to m_outgoing, and the spare ones;
    // taken after m_lock, so queuing never waits for a receive being handled.
    std::mutex m_sendLock;
    std::vector<std::vector<uint8_t>> m_queued;
    std::vector<std::vector<uint8_t>> m_spare;
    size_t m_spareBytes = 0;
};

NetWork::NetSocket::NetSocket() : m_shared(std::make_shared<Shared>()) {}

NetWork::NetSocket::~NetSocket() {
    Close();
}

void NetWork::NetSocket::ConnectToService(const std::string& ip, int32_t port) {
    if (port < 0 || port > 65535)
        throw std::out_of_range("port " + std::to_string(port) + " is out of range (0..65535)");
    if (ip.empty()) throw std::invalid_argument("the host name is empty");

    if (m_ptcpClient) {
        // The replaced connection goes first, so nothing of it reaches the new one.
        std::lock_guard lock(m_ptcpClient->m_lock);
        m_ptcpClient->Release();
    }
    m_ptcpClient = std::make_shared<TcpClient>(Io(), m_shared, notifyEventCallback, dataCall);
    m_shared->m_bConnect = true;
    std::lock_guard lock(m_ptcpClient->m_lock);
    m_ptcpClient->StartConnect(ip, static_cast<uint16_t>(port));
}

void NetWork::NetSocket::Send(std::span<const uint8_t> buffer) {
    if (m_ptcpClient && m_ptcpClient->Queue(buffer)) {
        if (m_sendBatch == 0)
            m_ptcpClient->FlushNow();
        else
            m_batchQueued = true;
        return;
    }
    constexpr SocketEvent event = socket_event::kSendUnconnected;
    if (m_shared->m_bConnect.load() && notifyEventCallback)
        notifyEventCallback(event.typeCode, event.eventCode, 0, "");
}

void NetWork::NetSocket::BeginSendBatch() {
    ++m_sendBatch;
}

void NetWork::NetSocket::EndSendBatch() {
    if (m_sendBatch == 0 || --m_sendBatch > 0 || !std::exchange(m_batchQueued, false)) return;
    if (m_ptcpClient) m_ptcpClient->FlushNow();
}

void NetWork::NetSocket::Close() {
    m_shared->m_bConnect = false;
    if (!m_ptcpClient) return;
    std::lock_guard lock(m_ptcpClient->m_lock);
    m_ptcpClient->Release();
}

bool NetWork::NetSocket::IsConnected() const {
    return m_ptcpClient && m_ptcpClient->Connected();
}

}  // namespace vell
