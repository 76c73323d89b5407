#include "net/NetSocket.h"

#include <fmt/format.h>

#include <algorithm>
#include <asio.hpp>
#include <condition_variable>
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
    // Closed connections still writing what was sent before their close; exit waits for them.
    std::mutex drainMutex;
    std::condition_variable drained;
    int draining = 0;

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

IoThread& Thread() {
    // Never destroyed: sockets closed from other static destructors still deregister from it.
    static IoThread* const thread = new IoThread();
    // The worker is stopped and joined at exit, once the closes still writing are done (each
    // within its own time-out; the cap only guards against a thread that is stuck); completions
    // still queued then are not run.
    static struct Joiner {
        ~Joiner() {
            if (thread->worker.get_id() == std::this_thread::get_id()) return;
            {
                std::unique_lock lock(thread->drainMutex);
                thread->drained.wait_for(lock, std::chrono::seconds(30), [] { return thread->draining == 0; });
            }
            thread->guard.reset();
            thread->io.stop();
            if (thread->worker.joinable()) thread->worker.join();
        }
    } joiner;
    return *thread;
}

asio::io_context& Io() {
    return Thread().io;
}

void CountDrain(int change) {
    IoThread& thread = Thread();
    std::lock_guard lock(thread.drainMutex);
    thread.draining += change;
    if (thread.draining == 0) thread.drained.notify_all();
}

// Where a closed connection's reads land: nobody looks at them. Only the network thread reads
// into it.
uint8_t* DiscardArea() {
    static uint8_t area[NetWork::NetSocket::RecvSize];
    return area;
}

// Sends gathered into one write at most.
constexpr size_t kMaxGather = 64;
// Written buffers kept for later sends, so that steady traffic does not allocate, up to this
// many bytes of storage per connection.
constexpr size_t kMaxSpareBytes = 1024 * 1024;

}  // namespace

class NetWork::NetSocket::TcpClient : public std::enable_shared_from_this<TcpClient> {
    // A completion handler that runs `step` under the client's lock, holding the client.
    template <class... A>
    auto Locked(void (TcpClient::*step)(A...)) {
        return [self = shared_from_this(), step](A... args) {
            std::lock_guard lock(self->m_lock);
            (self.get()->*step)(args...);
        };
    }

public:
    TcpClient(asio::io_context& io, std::shared_ptr<Shared> shared, NotifyEventCallback notify, DataCall data,
              Timeouts timeouts)
        : m_socket(io),
          m_resolver(io),
          m_timer(io),
          m_shared(std::move(shared)),
          m_notify(std::move(notify)),
          m_data(std::move(data)),
          m_timeouts(timeouts) {}

    bool Connected() const { return m_open.load(); }

    void StartConnect(const std::string& host, uint16_t port) {
        // One watchdog for the lookup and every address tried.
        m_timer.expires_after(m_timeouts.connect);
        m_timer.async_wait(Locked(&TcpClient::ConnectTimedOut));
        asio::error_code ec;
        const asio::ip::address address = asio::ip::make_address(host, ec);
        if (!ec) {
            // An address needs no lookup.
            m_endpoints.assign(1, tcp::endpoint(address, port));
            ConnectNext();
            return;
        }
        m_resolver.async_resolve(host, std::to_string(port), tcp::resolver::numeric_service,
                                 Locked(&TcpClient::Resolved));
    }

    // Queues a copy of the buffer, under the send lock only; false when the socket is not connected.
    bool Queue(std::span<const uint8_t> buffer) {
        if (!m_open.load()) return false;
        if (buffer.empty()) return true;
        std::lock_guard lock(m_sendLock);
        // Again under the lock: a refused stream drops what is queued under it.
        if (!m_open.load()) return false;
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

    // Has what is queued now written on the network thread (the system call of a write is not
    // the caller's to wait for), unless a write is out: its completion takes the queue along.
    // One request waits at a time.
    void RequestFlush() {
        if (m_flushRequested.exchange(true)) return;
        asio::post(m_socket.get_executor(), Locked(&TcpClient::FlushRequested));
    }

    void ResumeReceive() {
        std::lock_guard lock(m_lock);
        if (m_released || m_detached || !std::exchange(m_receivePaused, false)) return;
        if (m_open) AsyncRecive();
    }

    // The owner's close, under m_lock: from here on nothing reaches the callbacks. What was queued
    // is written first, on the network thread.
    void Close() {
        if (m_released || m_detached) return;
        m_detached = true;
        if (!m_open.exchange(false)) {
            // Not connected yet, or the stream is over already: nothing can be written any more.
            Release();
            return;
        }
        {
            std::lock_guard lock(m_sendLock);
            TakeQueued();
        }
        m_writingAfterClose = true;
        CountDrain(+1);
        asio::post(m_socket.get_executor(), Locked(&TcpClient::StartDrain));
    }

    // Shuts the connection down and closes it; every later completion of it is dropped.
    void Release() {
        // Not connected from here on, before the peer can see the end.
        m_open = false;
        m_released = true;
        EndWritingAfterClose();
        m_timer.cancel();
        m_resolver.cancel();
        if (m_socket.is_open()) {
            asio::error_code ignored;
            m_socket.shutdown(tcp::socket::shutdown_both, ignored);
            m_socket.close(ignored);
        }
        // Buffers of a write in flight stay until its (dropped) completion.
    }

    // The per-client lock; the members below are used under it unless they say otherwise.
    std::mutex m_lock;

private:
    void Raise(SocketEvent event, int32_t code = 0, const std::string& msg = {}) {
        if (!m_detached && m_shared->m_bConnect.load() && m_notify) m_notify(event.typeCode, event.eventCode, code, msg);
    }

    // --- connecting ---------------------------------------------------------------------------

    void Resolved(const asio::error_code& ec, const tcp::resolver::results_type& results) {
        if (m_released || m_connectOver) return;
        if (ec) {
            ConnectFailed(ec);
            return;
        }
        m_endpoints.clear();
        for (const auto& entry : results) m_endpoints.push_back(entry.endpoint());
        if (m_endpoints.empty()) {
            ConnectFailed(asio::error::host_not_found);
            return;
        }
        ConnectNext();
    }

    void ConnectNext() {
        asio::error_code ignored;
        m_socket.close(ignored);  // a socket left by a failed attempt at the previous address
        const tcp::endpoint endpoint = m_endpoints[m_nextEndpoint++];
        m_socket.async_connect(endpoint, Locked(&TcpClient::ConnectCallback));
    }

    void ConnectCallback(const asio::error_code& ec) {
        if (m_released || m_connectOver) return;
        if (ec) {
            if (m_nextEndpoint < m_endpoints.size()) {
                ConnectNext();
                return;
            }
            ConnectFailed(ec);
            return;
        }
        m_connectOver = true;
        m_timer.cancel();
        if (!m_socket.is_open()) {
            Raise(socket_event::kConnectGaveNothing);
            return;
        }
        asio::error_code ignored;
        m_socket.set_option(tcp::no_delay(true), ignored);  // frames are small and latency counts
        m_open = true;
        Raise(socket_event::kConnected);
        AsyncRecive();
    }

    void ConnectFailed(const asio::error_code& ec) {
        m_connectOver = true;
        m_timer.cancel();
        Raise(socket_event::kConnectFailed, ec.value(), ec.message());
    }

    void ConnectTimedOut(const asio::error_code& ec) {
        if (ec || m_released || m_connectOver) return;  // cancelled: the connect ended first
        m_connectOver = true;
        m_resolver.cancel();
        asio::error_code ignored;
        m_socket.close(ignored);  // the connect in flight completes aborted and is dropped
        const asio::error_code timedOut = asio::error::timed_out;
        Raise(socket_event::kConnectFailed, timedOut.value(),
              fmt::format("{} after {:g} s", timedOut.message(), m_timeouts.connect.count() / 1000.0));
    }

    // --- receiving ----------------------------------------------------------------------------

    void AsyncRecive() {
        if (!m_open || !m_socket.is_open()) {
            Raise(socket_event::kReceiveNotStarted);
            return;
        }
        StartRead(m_shared->recvData.data());
    }

    void StartRead(uint8_t* into) {
        m_receiving = true;
        m_socket.async_read_some(asio::buffer(into, RecvSize),
                                 asio::bind_cancellation_slot(m_readCancel.slot(), Locked(&TcpClient::RecvData)));
    }

    void RecvData(const asio::error_code& ec, size_t n) {
        m_receiving = false;
        if (m_released) return;
        if (m_detached) {
            Discarded(ec, n);
            return;
        }
        if (!m_open) {
            Raise(socket_event::kReceivedUnconnected);
            return;
        }
        int32_t length = static_cast<int32_t>(n);
        if (ec == asio::error::eof) {
            // The peer closed the stream: receiving ends without an event, and so does sending.
            m_open = false;
            m_peerEnded = true;
            length = 0;
        } else if (ec) {
            m_open = false;
            Raise(socket_event::kReceiveFailed, ec.value(), ec.message());
            length = -1;
        }
        const ReceiveNext next = m_data ? m_data(m_shared->recvData.data(), length) : ReceiveNext::Continue;
        if (next == ReceiveNext::Refuse) {
            Refused();
            return;
        }
        if (length < 1) return;
        if (next == ReceiveNext::Pause) {
            m_receivePaused = true;
            return;
        }
        AsyncRecive();
    }

    // --- sending ------------------------------------------------------------------------------

    void FlushRequested() {
        // Cleared before the queue is taken: a send queued from here on asks again.
        m_flushRequested = false;
        if (!m_released && !m_detached) Flush();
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
        m_socket.async_write_some(buffers, Locked(&TcpClient::SendCallback));
    }

    void SendCallback(const asio::error_code& ec, size_t n) {
        m_writing = false;
        if (m_released) return;
        if (m_detached) {
            if (ec) {
                Drop(ec.message());
                return;
            }
            Written(n);
            if (std::exchange(m_dropWhenWritten, false)) DropUnstarted(kRefusedWhy);
            if (!m_outgoing.empty()) WriteQueued();
            Drain();
            return;
        }
        if (!m_open) {
            // Every send still waiting finishes without a connection.
            for (size_t i = TakeAllSends(); i > 0; --i) Raise(socket_event::kSentUnconnected);
            return;
        }
        if (ec) {
            m_open = false;
            Raise(socket_event::kSendFailed, ec.value(), ec.message());
            for (size_t i = TakeAllSends(); i > 1; --i) Raise(socket_event::kSentUnconnected);
            return;
        }
        Written(n);
        if (!m_outgoing.empty()) WriteQueued();
    }

    // Drops what a write took, whole buffers first, and takes what was queued meanwhile.
    void Written(size_t n) {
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

    // --- closing ------------------------------------------------------------------------------

    static constexpr const char* kRefusedWhy = "the stream from the peer was refused";

    // The data sink refused the stream. The connection ends as a close does (no callbacks, the
    // peer's bytes read and dropped until it ends), but what the scripts sent and was not started
    // is dropped: they were told the connection is over. A buffer partly written is finished, so
    // that the peer never gets part of a frame.
    void Refused() {
        m_detached = true;
        m_open = false;
        {
            std::lock_guard lock(m_sendLock);
            TakeQueued();
        }
        // The buffers of a write that is out stay until its completion tells how far it got.
        if (m_writing)
            m_dropWhenWritten = true;
        else
            DropUnstarted(kRefusedWhy);
        m_writingAfterClose = true;
        CountDrain(+1);
        StartDrain();
    }

    // Drops every send but the one partly written, with the line a close that gives up writes.
    void DropUnstarted(const char* why) {
        size_t sends = 0;
        size_t bytes = 0;
        {
            std::lock_guard lock(m_sendLock);
            const size_t keep = m_sentOfFront > 0 ? 1 : 0;
            for (size_t i = keep; i < m_outgoing.size(); ++i) bytes += m_outgoing[i].size();
            sends = m_outgoing.size() - std::min(keep, m_outgoing.size());
            m_outgoing.resize(std::min(keep, m_outgoing.size()));
        }
        LogDropped(sends, bytes, why);
    }

    static void LogDropped(size_t sends, size_t bytes, const std::string& why) {
        if (sends > 0)
            engine::Log::Warning(fmt::format("NetSocket: {} sends ({} bytes) dropped at close: {}", sends, bytes, why));
    }

    // On the network thread after Close: the watchdog, the writes, and reads that only keep the
    // peer's bytes from piling up (a close with unread bytes would reset the connection and throw
    // away what the system still has to send).
    void StartDrain() {
        if (m_released) return;
        m_timer.expires_after(m_timeouts.close);
        m_timer.async_wait(Locked(&TcpClient::DrainTimedOut));
        // A receive into the owner's buffer may still be out; it must not outlive this connection,
        // whose owner may already be receiving on a new one.
        if (m_receiving) m_readCancel.emit(asio::cancellation_type::terminal);
        m_receivePaused = false;
        if (!m_outgoing.empty() && !m_writing) WriteQueued();
        Drain();
    }

    void Discarded(const asio::error_code& ec, size_t /*n*/) {
        if (ec == asio::error::eof) {
            m_peerEnded = true;
        } else if (ec && ec != asio::error::operation_aborted) {
            Drop(ec.message());
            return;
        }
        Drain();
    }

    // The next step of a close: write, then end our side, then wait for the peer's end.
    void Drain() {
        if (m_released) return;
        const bool writing = m_writing || !m_outgoing.empty();
        if (!writing && !m_finSent) {
            asio::error_code ignored;
            m_socket.shutdown(tcp::socket::shutdown_send, ignored);
            m_finSent = true;
            EndWritingAfterClose();
        }
        if (m_peerEnded) {
            if (!writing) Release();
            return;
        }
        if (!m_receiving) StartRead(DiscardArea());
    }

    void EndWritingAfterClose() {
        if (std::exchange(m_writingAfterClose, false)) CountDrain(-1);
    }

    void DrainTimedOut(const asio::error_code& ec) {
        if (ec || m_released) return;
        Drop(fmt::format("the peer did not take them within {:g} s of the close", m_timeouts.close.count() / 1000.0));
    }

    // Releases the closed connection, with a line for the sends it never wrote.
    void Drop(const std::string& why) {
        size_t sends = 0;
        size_t bytes = 0;
        {
            std::lock_guard lock(m_sendLock);
            for (const std::vector<uint8_t>& b : m_outgoing) bytes += b.size();
            bytes -= m_sentOfFront;
            sends = m_outgoing.size() + m_queued.size();
            for (const std::vector<uint8_t>& b : m_queued) bytes += b.size();
        }
        LogDropped(sends, bytes, why);
        Release();
    }

    tcp::socket m_socket;
    tcp::resolver m_resolver;
    // The connect's watchdog, then the close's.
    asio::steady_timer m_timer;
    asio::cancellation_signal m_readCancel;
    std::shared_ptr<Shared> m_shared;
    const NotifyEventCallback m_notify;
    const DataCall m_data;
    const Timeouts m_timeouts;
    std::vector<tcp::endpoint> m_endpoints;
    size_t m_nextEndpoint = 0;
    bool m_connectOver = false;
    bool m_receiving = false;
    bool m_receivePaused = false;
    bool m_peerEnded = false;
    // Closed by the owner: no callbacks, only the drain.
    bool m_detached = false;
    bool m_finSent = false;
    // The stream was refused while a write was out: what it leaves unstarted is dropped.
    bool m_dropWhenWritten = false;
    // Counted among the closes that exit waits for.
    bool m_writingAfterClose = false;
    // Buffers being written; m_sentOfFront bytes of the first one are out already.
    std::deque<std::vector<uint8_t>> m_outgoing;
    size_t m_sentOfFront = 0;
    bool m_writing = false;
    // Written under m_lock, also read by Send and IsConnected without it.
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_flushRequested{false};

    // Guards the buffers queued by Send and not yet moved to m_outgoing, and the spare ones;
    // taken after m_lock, so queuing never waits for a receive being handled.
    std::mutex m_sendLock;
    std::vector<std::vector<uint8_t>> m_queued;
    std::vector<std::vector<uint8_t>> m_spare;
    size_t m_spareBytes = 0;
};

NetWork::NetSocket::NetSocket() : NetSocket(Timeouts{}) {}

NetWork::NetSocket::NetSocket(Timeouts timeouts) : m_shared(std::make_shared<Shared>()), m_timeouts(timeouts) {}

NetWork::NetSocket::~NetSocket() {
    Close();
}

void NetWork::NetSocket::ConnectToService(const std::string& ip, int32_t port) {
    if (port < 0 || port > 65535)
        throw std::out_of_range("port " + std::to_string(port) + " is out of range (0..65535)");
    if (ip.empty()) throw std::invalid_argument("the host name is empty");

    if (m_ptcpClient) {
        // The replaced connection is detached first, so nothing of it reaches the new one.
        std::lock_guard lock(m_ptcpClient->m_lock);
        m_ptcpClient->Close();
    }
    m_ptcpClient = std::make_shared<TcpClient>(Io(), m_shared, notifyEventCallback, dataCall, m_timeouts);
    m_shared->m_bConnect = true;
    std::lock_guard lock(m_ptcpClient->m_lock);
    m_ptcpClient->StartConnect(ip, static_cast<uint16_t>(port));
}

void NetWork::NetSocket::Send(std::span<const uint8_t> buffer) {
    if (m_ptcpClient && m_ptcpClient->Queue(buffer)) {
        if (m_sendBatch == 0)
            m_ptcpClient->RequestFlush();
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
    if (m_ptcpClient) m_ptcpClient->RequestFlush();
}

void NetWork::NetSocket::Close() {
    m_shared->m_bConnect = false;
    if (!m_ptcpClient) return;
    std::lock_guard lock(m_ptcpClient->m_lock);
    m_ptcpClient->Close();
}

void NetWork::NetSocket::ResumeReceive() {
    if (m_ptcpClient) m_ptcpClient->ResumeReceive();
}

bool NetWork::NetSocket::IsConnected() const {
    return m_ptcpClient && m_ptcpClient->Connected();
}

}  // namespace vell
