#pragma once

// One TCP connection to the game server at a time, driven asynchronously.
//
// Completions run on the process's network thread (one io_context, one worker, started on first
// use). Each connect makes a new TCP client; the client is the connection's identity: once it is
// closed (by Close, by a new connect, or because the stream was refused) its late completions
// reach no callback. Handlers hold the client by shared_ptr, so a completion that runs after the
// socket object is gone touches no freed memory.
//
// Closing by Close, by a new connect or by destroying the socket is graceful: what was sent goes
// out first, then our side of the stream ends, and the connection is released once the peer ends
// its side (what it sends meanwhile is read and dropped, so the close never turns into a reset).
// All of that happens on the network thread within Timeouts::close; whatever was not written by
// then is dropped with a log line.
//
// Locking: the current TCP client's mutex is held while a connect is started, during Close, while
// a write is started, and on the network thread while a completion handles its result (callbacks
// included). So once Close returns, nothing more of that connection reaches the callbacks.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "net/NetWork.h"
#include "net/SocketEvent.h"

namespace vell {

class NetWork::NetSocket {
public:
    static constexpr int32_t BufferBit = 1024;
    // Bytes read by one receive at most.
    static constexpr int32_t RecvSize = 8 * BufferBit;

    // (typeCode, eventCode, code, msg): the pairs of net/SocketEvent.h.
    using NotifyEventCallback =
        std::function<void(uint8_t typeCode, uint8_t eventCode, int32_t code, const std::string& msg)>;
    // What the data sink wants after a receive.
    enum class ReceiveNext {
        Continue,
        Pause,   // no further receive until ResumeReceive, so TCP holds the peer back
        Refuse,  // the stream cannot be followed: the connection is closed as Close does, but the
                 // sends not started yet are dropped (with Close's line for dropped sends)
    };
    // Bytes of one receive: length >= 1, 0 when the peer closed the stream, -1 after a receive
    // error.
    using DataCall = std::function<ReceiveNext(const uint8_t* data, int32_t length)>;

    struct Timeouts {
        // From the start of a connect (the name lookup included) to event (2, 1).
        std::chrono::milliseconds connect{15000};
        // From a close to the release of the connection, however far the drain got.
        std::chrono::milliseconds close{5000};
    };

    class TcpClient;  // one connection attempt and its socket

    NetSocket();
    explicit NetSocket(Timeouts timeouts);
    // Closes the connection as Close does.
    ~NetSocket();
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    // The current TCP client (kept after Close until the next connect), or nullptr.
    TcpClient* tcpClient() const { return m_ptcpClient.get(); }

    // Closes a replaced client as Close does, then starts connecting to ip (an address or a host name resolved
    // asynchronously) and port. std::out_of_range for a port outside 0..65535, std::invalid_argument
    // for an empty host, asio's std::system_error when the start fails; everything after the start
    // is reported as events. A connection uses the callbacks present when it was started.
    void ConnectToService(const std::string& ip, int32_t port);

    // Sends the whole buffer (copied); kSendUnconnected when not connected. The write itself is
    // made on the network thread; buffers sent while a write is out go together in the next one.
    void Send(std::span<const uint8_t> buffer);
    // Between these, sends are only queued; the end has them written in one go. Pairs may nest.
    void BeginSendBatch();
    void EndSendBatch();

    // Clears the connect flag and closes the connection (gracefully, see above); no event is
    // raised from then on. Nothing more happens for a socket that never connected or was closed
    // before.
    void Close();

    // Starts receiving again after the data sink asked for a pause; nothing otherwise.
    void ResumeReceive();

    // Connected, and neither side has ended the stream: Send would write.
    bool IsConnected() const;

    NotifyEventCallback notifyEventCallback;
    DataCall dataCall;

private:
    // What completions share with the socket object: the receive area and the connect flag.
    struct Shared {
        std::vector<uint8_t> recvData = std::vector<uint8_t>(RecvSize);
        // Written on the main thread, read by completions: events are raised only while it is set.
        std::atomic<bool> m_bConnect{false};
    };

    std::shared_ptr<TcpClient> m_ptcpClient;
    std::shared_ptr<Shared> m_shared;
    Timeouts m_timeouts;
    int m_sendBatch = 0;
    bool m_batchQueued = false;
};

}  // namespace vell
