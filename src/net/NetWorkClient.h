#pragma once

// The scripts' game-server connection: a component on its own persistent scene object.
//
// Frames and socket events arrive on the network thread and wait in two queues; each fixed step
// hands what waited when it began to the scripts on the main thread, the events first, then the
// frames (what arrives meanwhile waits for the next step). A step hands over a bounded share
// (Limits::maxDeliveredPerStep items, Limits::maxDeliveryTime): the rest waits for the next steps,
// in order, so a flood or a slow callback does not hold the frame loop up. Items that arrive while
// no callback is set are dropped when their turn comes. When the memory held by the frames waiting
// passes Limits::maxQueuedBytes the socket stops reading until the scripts have taken them, so TCP
// holds the server back.
//
// Events reach eventCall as the (type, event) pairs of net/SocketEvent.h, with the error's text.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/GameObject.h"
#include "net/NetSocket.h"
#include "net/RecvBuffer.h"
#include "net/ReferencePool.h"

namespace vell {

class NetWorkClient : public engine::Behaviour {
public:
    // One received frame, header included.
    class NetData : public IReference {
    public:
        NetData() { ++s_live; }
        ~NetData() override { --s_live; }
        void Clear() override { Data = std::vector<uint8_t>(); }
        // Objects of this type that exist now, pooled or out.
        static int LiveCount() { return s_live.load(); }

        std::vector<uint8_t> Data;

    private:
        static inline std::atomic<int> s_live{0};
    };

    class NetEvent : public IReference {
    public:
        NetEvent() { ++s_live; }
        ~NetEvent() override { --s_live; }
        void Clear() override {
            TPCode = 0;
            EPCode = 0;
            Notice.clear();
        }
        static int LiveCount() { return s_live.load(); }

        uint8_t TPCode = 0;
        uint8_t EPCode = 0;
        std::string Notice;

    private:
        static inline std::atomic<int> s_live{0};
    };

    // What Connect(client, address) raises for any failure, saying what is wrong.
    class ConnectError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    using ReceiveCall = std::function<void(const std::vector<uint8_t>& frame)>;
    using EventCall = std::function<void(int type, int event, const std::string& text)>;

    // Builds a client on a new persistent object "NetWorkClient[n]", n counting every client
    // built so far, and lists it.
    static NetWorkClient* Builder();
    // Unlists a listed client and destroys its object at once; anything else is ignored.
    static void Remove(const engine::Ref<NetWorkClient>& client);
    // "host:port", white space around it allowed. Any failure raises ConnectError. nullptr for a
    // missing or destroyed client.
    static NetWorkClient* Connect(const engine::Ref<NetWorkClient>& client, const std::string& address);
    // Errors of the start of the connect reach the caller unchanged.
    static NetWorkClient* Connect(const engine::Ref<NetWorkClient>& client, const std::string& ip,
                                  int32_t port);
    // Sends the bytes as they are (the scripts frame them).
    static void Send(const engine::Ref<NetWorkClient>& client, std::span<const uint8_t> data);
    static void Close(const engine::Ref<NetWorkClient>& client);

    // The live clients, in order of building.
    static const std::vector<NetWorkClient*>& ClientList() { return cLst; }

    struct Limits {
        // Largest payload a header may announce.
        int32_t maxFrameLength = RecvBuffer::kDefaultMaxFrameLength;
        // Memory held by the frames waiting for the scripts (HeldBytes) above which receiving pauses.
        size_t maxQueuedBytes = 64 * 1024 * 1024;
        // What one fixed step hands to the scripts at most: items (events and frames), and the time
        // spent in their callbacks. At least one item goes in every step.
        size_t maxDeliveredPerStep = 4096;
        std::chrono::microseconds maxDeliveryTime{5000};
        NetWork::NetSocket::Timeouts timeouts;
    };
    // For clients built from now on; main thread. std::invalid_argument for a frame length the
    // receive buffer refuses.
    static void SetLimits(const Limits& limits);
    static const Limits& GetLimits();

    NetWorkClient();
    ~NetWorkClient() override;

    // Items received and not delivered yet, and the memory those frames hold (HeldBytes).
    size_t PendingEventCount() const;
    size_t PendingDataCount() const;
    size_t PendingDataBytes() const;
    // The memory a waiting frame of this capacity holds, as the receive bound counts it.
    static size_t HeldBytes(size_t frameCapacity);
    // Whether Send would write now (connected, and neither side has ended the stream).
    bool IsConnected() const;

    ReceiveCall receiveCall;
    EventCall eventCall;

protected:
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    template <class T>
    class ConcurrentQueue {
    public:
        void Enqueue(std::unique_ptr<T> item) {
            std::lock_guard lock(m_mutex);
            m_items.push_back(std::move(item));
            m_count.store(m_items.size(), std::memory_order_release);
        }
        // Appends every item, in order, under one hold of the lock; leaves `items` empty.
        void EnqueueAll(std::vector<std::unique_ptr<T>>& items) {
            if (items.empty()) return;
            std::lock_guard lock(m_mutex);
            for (std::unique_ptr<T>& item : items) m_items.push_back(std::move(item));
            m_count.store(m_items.size(), std::memory_order_release);
            items.clear();
        }
        // Moves every waiting item, oldest first, behind those in `out`; false when none waited.
        bool TryDequeueAll(std::deque<std::unique_ptr<T>>& out) {
            if (m_count.load(std::memory_order_acquire) == 0) return false;  // no lock while idle
            std::lock_guard lock(m_mutex);
            if (m_items.empty()) return false;
            if (out.empty()) {
                out.swap(m_items);
            } else {
                for (std::unique_ptr<T>& item : m_items) out.push_back(std::move(item));
                m_items.clear();
            }
            m_count.store(0, std::memory_order_release);
            return true;
        }
        size_t Count() const { return m_count.load(std::memory_order_acquire); }

    private:
        std::mutex m_mutex;
        std::deque<std::unique_ptr<T>> m_items;
        std::atomic<size_t> m_count{0};
    };

    // What the network thread touches; its callbacks hold it, so it outlives a removed client.
    struct Channel {
        explicit Channel(const Limits& limits)
            : _recvBuffer(4, limits.maxFrameLength), maxQueuedBytes(limits.maxQueuedBytes) {}
        RecvBuffer _recvBuffer;
        ConcurrentQueue<NetData> NDArray;
        ConcurrentQueue<NetEvent> NEArray;
        // Frames of the chunk being fed, queued together once the chunk is done, and their bytes.
        std::vector<std::unique_ptr<NetData>> chunkFrames;
        size_t chunkBytes = 0;
        // Bytes of the frames queued and not yet delivered; above the bound the socket pauses.
        std::atomic<size_t> queuedBytes{0};
        const size_t maxQueuedBytes;
        // Set on the network thread when it paused receiving; the main thread resumes it.
        std::atomic<bool> paused{false};
    };

    class DeliveryBudget;
    template <class T, class Call>
    size_t Deliver(std::deque<std::unique_ptr<T>>& batch, DeliveryBudget& budget, const Call& call);

    void _Init();
    void _connect(const std::string& address);
    void _connect(const std::string& ip, int32_t port);
    void _send(std::span<const uint8_t> data);
    void _close();
    bool Sends(int kind, std::span<const uint8_t> data = {}) const;
    // One fixed step's delivery; under a session `keep` hears each item handed over.
    void Step(const std::function<void(std::string_view)>* keep);

    static NetWork::NetSocket::ReceiveNext netReceiveBuffer(Channel& channel, const uint8_t* data, int32_t size);
    static void _receiveDataBuffer(Channel& channel, std::vector<uint8_t>&& frame);
    static void _receiveEventMsg(Channel& channel, uint8_t typeCode, uint8_t eventCode, int32_t code,
                                 const std::string& msg);

    static inline uint32_t s_instanceIndex = 0;
    static inline std::vector<NetWorkClient*> cLst;

    std::shared_ptr<Channel> m_channel;
    NetWork::NetSocket netWork;
    const size_t m_maxDelivered;
    const std::chrono::microseconds m_maxDeliveryTime;
    std::string m_address;  // "host:port" of the last connect
    // Taken from the queues and not delivered yet, oldest first (kept for their storage too).
    std::deque<std::unique_ptr<NetEvent>> m_events;
    std::deque<std::unique_ptr<NetData>> m_frames;
};

}  // namespace vell
