#pragma once
// The gateway's listening socket: 127.0.0.1 only, the first free port of GATEWAY_PORTS.
#include <cstdint>

namespace kolbix {

enum class ListenerResult {
    Ok,
    NoSocket,    // the socket itself could not be had
    NoFreePort,  // every port of the table is taken
    ListenFailed,
};

struct Listener {
    int socket = -1;  // non-blocking, close-on-exec
    uint16_t port = 0;
};

// Creates, binds and starts the listening socket. On failure nothing is left open.
ListenerResult openListener(Listener* listener);

// The largest backlog the kernel grants a listening socket.
int largestListenBacklog();

}  // namespace kolbix
