#pragma once
// What the Windows loop waits on: one event that every socket signals (the listener's
// accept readiness; the clients, which inherit the listener's selection, their data and
// their close), the board's pending read, and the hot-plug monitor. Readiness of the sockets
// is then read from WSAPoll in one call, so that no limit of the wait leaves a client out.
#include <winsock2.h>

#include <vector>

#include "gateway/gateway_state.h"
#include "platform/hid_pending_read.h"

namespace kolbix {

struct GatewayLoopParts {
    GatewayLoopParts();
    ~GatewayLoopParts();
    GatewayLoopParts(const GatewayLoopParts&) = delete;
    GatewayLoopParts& operator=(const GatewayLoopParts&) = delete;

    WSAEVENT networkEvent = WSA_INVALID_EVENT;
    SocketId selectedListener = NO_SOCKET;  // the listener networkEvent was tied to
    platform::HidPendingRead deviceRead;
    // Scratch of each pass, kept to spare an allocation per pass.
    std::vector<HANDLE> waitHandles;
    std::vector<WSAPOLLFD> pollSet;
    std::vector<ClientConnection*> polledClients;
};

// The state's loop parts, made on first use.
GatewayLoopParts& loopPartsOf(GatewayState& state);

}  // namespace kolbix
