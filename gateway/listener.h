#pragma once
// The gateway's listening socket: 127.0.0.1 only, the first free port of GATEWAY_PORTS. Each
// system opens it its own way (listener_linux.cpp, listener_windows.cpp).
#include <cstdint>

#include "gateway/socket_id.h"

namespace kolbix {

enum class ListenerResult {
    Ok,
    NoSocket,    // the socket itself (or, on Windows, the socket library) could not be had
    NoFreePort,  // every port of the table is taken
    ListenFailed,
};

struct Listener {
    SocketId socket = NO_SOCKET;  // non-blocking, never inherited by a child
    uint16_t port = 0;
};

// Creates, binds and starts the listening socket. On failure nothing is left open.
ListenerResult openListener(Listener* listener);

}  // namespace kolbix
