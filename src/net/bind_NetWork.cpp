// Script rows of the networking classes: Vell.NetWork, Vell.NetWorkClient, Vell.ReferencePool.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/Bindings.h"
#include "net/NetWork.h"
#include "net/NetWorkClient.h"
#include "net/ReferencePool.h"
#include "script/Binding.h"

namespace vell::bind {

namespace {

// A client argument that may be nil or destroyed; both arrive as nullptr, so that the operations
// can ignore them instead of raising.
struct ClientArg {
    NetWorkClient* client = nullptr;
};

}  // namespace

template <>
struct Stack<ClientArg> {
    static constexpr bool kHostValue = false;
    using Holder = ClientArg;
    static bool Fits(lua_State* L, int i) {
        return detail::IsNone(L, i) || detail::IsObject(L, i, detail::KeyOf<NetWorkClient>());
    }
    static ClientArg Get(lua_State* L, int i) {
        if (detail::IsNone(L, i)) return {};
        try {
            return {static_cast<NetWorkClient*>(detail::ObjectAt(L, i, detail::KeyOf<NetWorkClient>()))};
        } catch (const BindError&) {
            return {};  // destroyed
        }
    }
    static std::string Name(const Registry& r, Style) {
        return detail::ClassName(r, typeid(NetWorkClient)) + "?";
    }
};

void BindNetWork(Registry& reg) {
    using Bytes = std::span<const uint8_t>;

    auto net = reg.Class<NetWork>("Vell.NetWork");
    net.StaticMethod("PackHeadData", {"data", "head"},
                     [](Bytes data, int32_t head) { return NetWork::PackHeadData(data, head); });
    net.StaticMethod("UnpackHeadData", {"data", "head"},
                     [](Bytes data, int32_t head) { return NetWork::UnpackHeadData(data, head); });

    auto client = reg.Class<NetWorkClient>("Vell.NetWorkClient");
    client.StaticMethod("Builder", [] { return NetWorkClient::Builder(); });
    client.StaticMethod("Remove", {"client"}, [](ClientArg c) { NetWorkClient::Remove(c.client); });
    client.StaticMethod("Connect", {"client", "address"}, [](ClientArg c, const std::string& address) {
        return NetWorkClient::Connect(c.client, address);
    });
    client.StaticMethod("Connect", {"client", "ip", "port"},
                        [](ClientArg c, const std::string& ip, int32_t port) {
                            return NetWorkClient::Connect(c.client, ip, port);
                        });
    client.StaticMethod("Send", {"client", "data"},
                        [](ClientArg c, Bytes data) { NetWorkClient::Send(c.client, data); });
    client.StaticMethod("Close", {"client"}, [](ClientArg c) { NetWorkClient::Close(c.client); });
    client.Field("receiveCall", &NetWorkClient::receiveCall);
    client.Field("eventCall", &NetWorkClient::eventCall);

    // Scripts only see the name.
    reg.Class<ReferencePool>("Vell.ReferencePool");
}

}  // namespace vell::bind
