// The events of a game-server connection as the (typeCode, eventCode) pairs the scripts receive.
#pragma once

#include <cstdint>

namespace vell {

struct SocketEvent {
    uint8_t typeCode;
    uint8_t eventCode;

    friend constexpr bool operator==(SocketEvent, SocketEvent) = default;
};

// Type 1 is the one success, type 2 marks every error. Those that say so come with the socket
// error's code and the platform's text; the others with 0 and "".
namespace socket_event {

inline constexpr SocketEvent kConnected{1, 0};            // receiving starts
inline constexpr SocketEvent kConnectFailed{2, 1};        // socket error
inline constexpr SocketEvent kConnectGaveNothing{2, 2};   // the connect finished without a connection
inline constexpr SocketEvent kReceiveFailed{2, 3};        // socket error; receiving stops
inline constexpr SocketEvent kUnreadable{2, 4};           // received bytes could not be reassembled (raised
                                                          // by the client, with the error's text); the
                                                          // connection is closed
inline constexpr SocketEvent kReceivedUnconnected{2, 5};  // a receive finished while not connected
inline constexpr SocketEvent kReceiveNotStarted{2, 6};    // receiving could not start: not connected
inline constexpr SocketEvent kSendUnconnected{2, 7};      // Send while not connected; nothing is sent
inline constexpr SocketEvent kSentUnconnected{2, 8};      // a send finished while not connected
inline constexpr SocketEvent kSendFailed{2, 9};           // socket error

}  // namespace socket_event

}  // namespace vell
