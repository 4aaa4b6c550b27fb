#include "gateway/gateway_loop.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "gateway/gateway_clients.h"
#include "gateway/gateway_device.h"

namespace kolbix {

namespace {

enum : size_t { LISTENER_SLOT, HOTPLUG_SLOT, DEVICE_SLOT, FIRST_CLIENT_SLOT };

void buildPollSet(GatewayState& state) {
    // poll() skips entries with a negative fd, which keeps the slots fixed.
    state.pollSet.clear();
    state.polledClients.clear();
    state.pollSet.push_back({state.acceptPaused ? -1 : state.listenSocket, POLLIN, 0});
    int hotplugFd = state.hotplug != nullptr ? state.hotplug->fd() : -1;
    state.pollSet.push_back({hotplugFd, POLLIN, 0});
    state.pollSet.push_back({state.device.reading ? state.device.node.fd() : -1, POLLIN, 0});
    for (ClientConnection* client = state.clientList.head(); client != nullptr;
         client = client->next) {
        state.pollSet.push_back({client->socket, POLLIN, 0});
        state.polledClients.push_back(client);
    }
}

void takeHotplugEvents(GatewayState& state) {
    // Any HID device arriving or leaving is reason enough to look again; so is an error on the
    // source, which may have lost events.
    platform::HotplugEvent event;
    while (state.hotplug->nextEvent(&event)) {
    }
    state.rescanNeeded = true;
}

void serveDevice(GatewayState& state, short events) {
    if (events & POLLIN) {
        startDeviceReads(state);
    } else {
        state.device.reading = false;  // gone or broken: stop polling it until the scan
    }
}

// While accepting rests, the wait ends in time for the next try.
int waitLimit(const GatewayState& state, int timeoutMs) {
    if (!state.acceptPaused) {
        return timeoutMs;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(state.acceptRetryAt -
                                                             std::chrono::steady_clock::now());
    int retryMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    return timeoutMs < 0 ? retryMs : std::min(timeoutMs, retryMs);
}

void retryAcceptingWhenDue(GatewayState& state) {
    if (state.acceptPaused && std::chrono::steady_clock::now() >= state.acceptRetryAt) {
        state.acceptPaused = false;
        acceptClients(state);  // pauses again if descriptors are still short
    }
}

void serveReady(GatewayState& state) {
    if (state.pollSet[LISTENER_SLOT].revents != 0) {
        acceptClients(state);
    }
    if (state.pollSet[DEVICE_SLOT].revents != 0) {
        serveDevice(state, state.pollSet[DEVICE_SLOT].revents);
    }
    for (size_t slot = FIRST_CLIENT_SLOT; slot < state.pollSet.size(); ++slot) {
        if (state.pollSet[slot].revents != 0) {
            receiveFromClient(state, state.polledClients[slot - FIRST_CLIENT_SLOT]);
        }
    }
    if (state.pollSet[HOTPLUG_SLOT].revents != 0) {
        takeHotplugEvents(state);
    }
}

}  // namespace

void runGatewayPass(GatewayState& state, int timeoutMs) {
    if (state.rescanNeeded) {
        scanForDevice(state);
    }
    buildPollSet(state);
    if (::poll(state.pollSet.data(), state.pollSet.size(), waitLimit(state, timeoutMs)) > 0) {
        serveReady(state);
    }
    retryAcceptingWhenDue(state);
}

}  // namespace kolbix
