#pragma once
// The few socket calls of the gateway's client side, each system's own way (gateway_socket_
// linux.cpp, gateway_socket_windows.cpp). The sockets never block: the listener is
// non-blocking, and so is every socket it accepts.
#include <cstddef>
#include <cstdint>

#include "gateway/socket_id.h"

namespace kolbix {

enum class AcceptResult {
    Accepted,
    NoneWaiting,
    Aborted,     // the connection went before it was taken: try the next
    OutOfMeans,  // no descriptor or memory for another connection
    Failed,
};

// Takes one waiting connection, non-blocking like the listener.
AcceptResult acceptConnection(SocketId listener, SocketId* accepted);

enum class ReceiveResult { Data, NothingYet, Ended };

// One receive of up to capacity bytes. Ended: the peer closed the connection or it failed.
ReceiveResult receiveSome(SocketId socket, uint8_t* buffer, size_t capacity, size_t* count);

// One send that never waits and never raises a signal; what the socket cannot take at once is
// lost, and a failure is left to the next receive to find.
void sendWithoutWaiting(SocketId socket, const uint8_t* bytes, size_t count);

void closeSocket(SocketId socket);

}  // namespace kolbix
