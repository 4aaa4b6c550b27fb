#include <poll.h>

#include <vector>

#include "gateway/accept_pause.h"
#include "gateway/gateway_clients.h"
#include "gateway/gateway_device.h"
#include "gateway/gateway_loop.h"

namespace kolbix {

// Kept from pass to pass, to spare an allocation per pass.
struct GatewayLoopParts {
    std::vector<pollfd> pollSet;
    std::vector<ClientConnection*> polledClients;
};

void GatewayLoopPartsDeleter::operator()(GatewayLoopParts* parts) const {
    delete parts;
}

namespace {

enum : size_t { LISTENER_SLOT, HOTPLUG_SLOT, DEVICE_SLOT, FIRST_CLIENT_SLOT };

void buildPollSet(const GatewayState& state, GatewayLoopParts& parts) {
    // poll() skips entries with a negative fd, which keeps the slots fixed.
    parts.pollSet.clear();
    parts.polledClients.clear();
    int listener = state.acceptPaused ? -1 : static_cast<int>(state.listenSocket);
    parts.pollSet.push_back({listener, POLLIN, 0});
    int hotplugFd = state.hotplug != nullptr ? state.hotplug->fd() : -1;
    parts.pollSet.push_back({hotplugFd, POLLIN, 0});
    parts.pollSet.push_back({state.device.reading ? state.device.node.fd() : -1, POLLIN, 0});
    for (ClientConnection* client = state.clientList.head(); client != nullptr;
         client = client->next) {
        parts.pollSet.push_back({static_cast<int>(client->socket), POLLIN, 0});
        parts.polledClients.push_back(client);
    }
}

void serveDevice(GatewayState& state, short events) {
    if (events & POLLIN) {
        startDeviceReads(state);
    } else {
        state.device.reading = false;  // gone or broken: stop polling it until the scan
    }
}

void serveReady(GatewayState& state, const GatewayLoopParts& parts) {
    const std::vector<pollfd>& ready = parts.pollSet;
    if (ready[LISTENER_SLOT].revents != 0) {
        acceptClients(state);
    }
    if (ready[DEVICE_SLOT].revents != 0) {
        serveDevice(state, ready[DEVICE_SLOT].revents);
    }
    for (size_t slot = FIRST_CLIENT_SLOT; slot < ready.size(); ++slot) {
        if (ready[slot].revents != 0) {
            receiveFromClient(state, parts.polledClients[slot - FIRST_CLIENT_SLOT]);
        }
    }
    if (ready[HOTPLUG_SLOT].revents != 0) {
        takeDeviceChanges(state);
    }
}

}  // namespace

void runGatewayPass(GatewayState& state, int timeoutMs) {
    if (state.rescanNeeded) {
        scanForDevice(state);
    }
    if (!state.loopParts) {
        state.loopParts.reset(new GatewayLoopParts);
    }
    GatewayLoopParts& parts = *state.loopParts;
    buildPollSet(state, parts);
    if (::poll(parts.pollSet.data(), parts.pollSet.size(), waitLimit(state, timeoutMs)) > 0) {
        serveReady(state, parts);
    }
    retryAcceptingWhenDue(state);
}

}  // namespace kolbix
