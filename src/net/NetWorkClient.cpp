#include "net/NetWorkClient.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "engine/Log.h"
#include "engine/Session.h"
#include "script/Lua.h"

namespace vell {

namespace {

// Main thread only, like Builder.
NetWorkClient::Limits g_limits;

std::string_view Trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const size_t first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

void NetWorkClient::SetLimits(const Limits& limits) {
    RecvBuffer probe(4, limits.maxFrameLength);  // the buffer's own range check
    g_limits = limits;
}

const NetWorkClient::Limits& NetWorkClient::GetLimits() {
    return g_limits;
}

NetWorkClient::NetWorkClient()
    : m_channel(std::make_shared<Channel>(g_limits)),
      netWork(g_limits.timeouts),
      m_maxDelivered(std::max<size_t>(g_limits.maxDeliveredPerStep, 1)),
      m_maxDeliveryTime(g_limits.maxDeliveryTime) {
    _Init();
}

NetWorkClient::~NetWorkClient() = default;

void NetWorkClient::_Init() {
    // The callbacks hold the channel, not the component: they may run after the client is gone.
    std::shared_ptr<Channel> channel = m_channel;
    netWork.dataCall = [channel](const uint8_t* data, int32_t size) {
        return netReceiveBuffer(*channel, data, size);
    };
    netWork.notifyEventCallback = [channel](uint8_t typeCode, uint8_t eventCode, int32_t code,
                                            const std::string& msg) {
        _receiveEventMsg(*channel, typeCode, eventCode, code, msg);
    };
    channel->_recvBuffer.m_pRecvDataOverCallBack = [ch = channel.get()](std::vector<uint8_t>&& frame) {
        _receiveDataBuffer(*ch, std::move(frame));
    };
}

NetWorkClient* NetWorkClient::Builder() {
    ++s_instanceIndex;
    engine::GameObject* obj = engine::GameObject::Create(fmt::format("NetWorkClient[{0}]", s_instanceIndex));
    engine::GameObject::DontDestroyOnLoad(obj);
    NetWorkClient* client = obj->AddComponent<NetWorkClient>();
    cLst.push_back(client);
    return client;
}

void NetWorkClient::Remove(const engine::Ref<NetWorkClient>& client) {
    NetWorkClient* c = client.Get();
    if (!c || std::find(cLst.begin(), cLst.end(), c) == cLst.end()) return;
    std::erase(cLst, c);
    engine::GameObject::DestroyImmediate(c->gameObject());
}

NetWorkClient* NetWorkClient::Connect(const engine::Ref<NetWorkClient>& client, const std::string& address) {
    NetWorkClient* c = client.Get();
    if (!c) return nullptr;
    c->_connect(address);
    return c;
}

NetWorkClient* NetWorkClient::Connect(const engine::Ref<NetWorkClient>& client, const std::string& ip,
                                      int32_t port) {
    NetWorkClient* c = client.Get();
    if (!c) return nullptr;
    c->_connect(ip, port);
    return c;
}

void NetWorkClient::Send(const engine::Ref<NetWorkClient>& client, std::span<const uint8_t> data) {
    if (NetWorkClient* c = client.Get()) c->_send(data);
}

void NetWorkClient::Close(const engine::Ref<NetWorkClient>& client) {
    if (NetWorkClient* c = client.Get()) c->_close();
}

void NetWorkClient::_connect(const std::string& address) {
    const std::string_view text = Trim(address);
    const std::string shown = "address \"" + std::string(text) + "\"";
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) throw ConnectError(shown + " is not host:port (no ':')");
    const std::string host(text.substr(0, colon));
    const std::string_view portText = Trim(text.substr(colon + 1));
    int32_t port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || end != portText.data() + portText.size() || ec == std::errc::invalid_argument)
        throw ConnectError(shown + ": the port is not a number");
    if (ec != std::errc()) throw ConnectError(shown + ": the port is out of range (0..65535)");
    try {
        _connect(host, port);
    } catch (const std::exception& e) {
        throw ConnectError(shown + ": " + e.what());
    }
}

// What a session is told of what the game sends; true when it may leave the machine.
bool NetWorkClient::Sends(int kind, std::span<const uint8_t> data) const {
    engine::Session* s = engine::Session::Active();
    return s == nullptr ||
           s->Sends({static_cast<engine::SessionSend::Kind>(kind), m_address,
                     std::string(reinterpret_cast<const char*>(data.data()), data.size())});
}

void NetWorkClient::_connect(const std::string& ip, int32_t port) {
    m_address = ip + ":" + std::to_string(port);
    if (Sends(static_cast<int>(engine::SessionSend::Kind::Connect))) netWork.ConnectToService(ip, port);
}

void NetWorkClient::_send(std::span<const uint8_t> data) {
    if (Sends(static_cast<int>(engine::SessionSend::Kind::Frame), data)) netWork.Send(data);
}

void NetWorkClient::_close() {
    if (Sends(static_cast<int>(engine::SessionSend::Kind::Close))) netWork.Close();
}

namespace {

// The frames of one chunk go to the queue together; the bytes are counted before they are visible.
template <class Queue, class Items>
size_t Publish(Queue& queue, Items& items, size_t& bytes, std::atomic<size_t>& queuedBytes) {
    const size_t now = queuedBytes.fetch_add(bytes) + bytes;
    bytes = 0;
    queue.EnqueueAll(items);
    return now;
}

}  // namespace

NetWork::NetSocket::ReceiveNext NetWorkClient::netReceiveBuffer(Channel& channel, const uint8_t* data,
                                                                int32_t size) {
    using ReceiveNext = NetWork::NetSocket::ReceiveNext;
    if (size <= 0) return ReceiveNext::Continue;
    try {
        channel._recvBuffer.RecvByte(std::span<const uint8_t>(data, static_cast<size_t>(size)), size);
    } catch (const std::exception& e) {
        // Frames completed before the fault stay. The stream cannot be followed past it: drop what
        // was collected and the connection.
        Publish(channel.NDArray, channel.chunkFrames, channel.chunkBytes, channel.queuedBytes);
        channel._recvBuffer.Reset();
        _receiveEventMsg(channel, socket_event::kUnreadable.typeCode, socket_event::kUnreadable.eventCode, 0,
                         e.what());
        return ReceiveNext::Refuse;
    }
    if (Publish(channel.NDArray, channel.chunkFrames, channel.chunkBytes, channel.queuedBytes) <=
        channel.maxQueuedBytes)
        return ReceiveNext::Continue;
    channel.paused = true;
    return ReceiveNext::Pause;
}

size_t NetWorkClient::HeldBytes(size_t frameCapacity) {
    // A heap block costs its size rounded up to 16 and a header; a tiny frame costs several times
    // its bytes, and the bound must see that.
    constexpr auto block = [](size_t n) { return (n + 16 + 15) / 16 * 16; };
    return block(frameCapacity) + block(sizeof(NetData)) + sizeof(std::unique_ptr<NetData>);
}

void NetWorkClient::_receiveDataBuffer(Channel& channel, std::vector<uint8_t>&& frame) {
    std::unique_ptr<NetData> item = ReferencePool::Acquire<NetData>();
    item->Data = std::move(frame);
    channel.chunkBytes += HeldBytes(item->Data.capacity());
    channel.chunkFrames.push_back(std::move(item));
}

void NetWorkClient::_receiveEventMsg(Channel& channel, uint8_t typeCode, uint8_t eventCode, int32_t /*code*/,
                                     const std::string& msg) {
    // A new connection starts at a frame boundary; nothing of it has been received yet.
    if (SocketEvent{typeCode, eventCode} == socket_event::kConnected) channel._recvBuffer.Reset();
    std::unique_ptr<NetEvent> item = ReferencePool::Acquire<NetEvent>();
    item->Notice = msg;
    item->TPCode = typeCode;
    item->EPCode = eventCode;
    channel.NEArray.Enqueue(std::move(item));
}

// What one step may still hand over: a count of items and a time from the first item on. The
// clock is read after the first item, then again when the items so far say that about half of the
// time left could be gone, and at least every kMaxAhead items: a clock read is a noticeable part
// of a cheap delivery, and callbacks that turn slow are seen within that many items.
class NetWorkClient::DeliveryBudget {
public:
    DeliveryBudget(size_t items, std::chrono::microseconds time) : m_items(items), m_time(time) {}

    bool Left() {
        if (m_taken == 0) return true;
        if (m_taken >= m_items) return false;
        if (m_taken < m_nextLook) return true;
        const Clock::time_point now = Clock::now();
        if (now >= m_end) return false;
        const Clock::duration each = (now - m_start) / m_taken;
        const auto ahead = each.count() > 0 ? static_cast<size_t>((m_end - now) / each / 2) : kMaxAhead;
        m_nextLook = m_taken + std::clamp<size_t>(ahead, 1, kMaxAhead);
        return true;
    }
    void Take() {
        if (m_taken++ == 0) {
            m_start = Clock::now();
            m_end = m_start + m_time;
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxAhead = 8;
    const size_t m_items;
    const std::chrono::microseconds m_time;
    size_t m_taken = 0;
    size_t m_nextLook = 1;
    Clock::time_point m_start;
    Clock::time_point m_end;
};

namespace {

size_t Held(const NetWorkClient::NetData& d) {
    return NetWorkClient::HeldBytes(d.Data.capacity());
}
size_t Held(const NetWorkClient::NetEvent&) {
    return 0;
}

}  // namespace

// Hands the oldest items of the batch to `call`, as long as the budget lasts, and releases them;
// returns the memory the frames among them held.
template <class T, class Call>
size_t NetWorkClient::Deliver(std::deque<std::unique_ptr<T>>& batch, DeliveryBudget& budget, const Call& call) {
    size_t held = 0;
    while (!batch.empty() && budget.Left()) {
        budget.Take();
        std::unique_ptr<T> item = std::move(batch.front());
        batch.pop_front();
        held += Held(*item);
        if (!IsDestroyed()) {
            try {
                call(*item);
            } catch (...) {
                engine::Log::Exception(std::current_exception(), "in a NetWorkClient callback");
            }
        }
        ReferencePool::Release(std::move(item));
    }
    return held;
}

void NetWorkClient::FixedUpdate() {
    engine::Session* s = engine::Session::Active();
    if (s == nullptr) return Step(nullptr);
    // A session keeps each event ('E', the two codes, the text) and frame ('F', its bytes) handed over.
    s->Arrivals(
        engine::SessionChannel::Net, [&](const engine::Session::Keep& keep) { Step(&keep); },
        [&](std::string_view a) {
            if (IsDestroyed() || a.empty()) return;
            try {
                if (a[0] == 'E' && a.size() >= 3) {
                    if (EventCall call = eventCall)
                        call(static_cast<uint8_t>(a[1]), static_cast<uint8_t>(a[2]), std::string(a.substr(3)));
                } else if (a[0] == 'F') {
                    if (ReceiveCall call = receiveCall) call(std::vector<uint8_t>(a.begin() + 1, a.end()));
                }
            } catch (...) {
                engine::Log::Exception(std::current_exception(), "in a NetWorkClient callback");
            }
        });
}

void NetWorkClient::Step(const std::function<void(std::string_view)>* keep) {
    // The channel is held: a callback may remove the client.
    const std::shared_ptr<Channel> channel = m_channel;
    // One step takes what waits now, behind what earlier steps left. Frames first: every event
    // queued before one of them is then in the event batch, and frames go only once that batch is
    // empty, so an event never comes after a frame that followed it.
    channel->NDArray.TryDequeueAll(m_frames);
    channel->NEArray.TryDequeueAll(m_events);
    DeliveryBudget budget(m_maxDelivered, m_maxDeliveryTime);
    size_t held = 0;
    {
        // What the callbacks send goes out in one write after the delivery.
        struct SendBatch {
            NetWork::NetSocket& socket;
            explicit SendBatch(NetWork::NetSocket& s) : socket(s) { socket.BeginSendBatch(); }
            ~SendBatch() { socket.EndSendBatch(); }
        } batch(netWork);
        // Callbacks run from copies: a script may replace its callback, or remove the client, while
        // its callback runs. A copy serves as long as the script keeps the same function.
        EventCall onEvent;
        Deliver(m_events, budget, [&](const NetEvent& e) {
            if (keep) (*keep)(std::string{'E', static_cast<char>(e.TPCode), static_cast<char>(e.EPCode)} + e.Notice);
            if (!SameScriptFunction(eventCall, onEvent)) onEvent = eventCall;
            if (onEvent) onEvent(e.TPCode, e.EPCode, e.Notice);
        });
        ReceiveCall onFrame;
        if (m_events.empty()) held = Deliver(m_frames, budget, [&](const NetData& d) {
            if (keep) {
                std::string frame(1, 'F');
                frame.append(d.Data.begin(), d.Data.end());
                (*keep)(frame);
            }
            if (!SameScriptFunction(receiveCall, onFrame)) onFrame = receiveCall;
            if (onFrame) onFrame(d.Data);
        });
    }
    // Reading resumes once the scripts have taken at least half of what stopped it.
    if (channel->queuedBytes.fetch_sub(held) - held <= channel->maxQueuedBytes / 2 && channel->paused.exchange(false))
        netWork.ResumeReceive();
}

void NetWorkClient::OnDestroy() {
    std::erase(cLst, this);
    // Nobody can reach the connection any more: release it rather than let it run on unseen.
    netWork.Close();
}

size_t NetWorkClient::PendingEventCount() const {
    return m_channel->NEArray.Count() + m_events.size();
}

size_t NetWorkClient::PendingDataCount() const {
    return m_channel->NDArray.Count() + m_frames.size();
}

size_t NetWorkClient::PendingDataBytes() const {
    return m_channel->queuedBytes.load();
}

bool NetWorkClient::IsConnected() const {
    return netWork.IsConnected();
}

}  // namespace vell
