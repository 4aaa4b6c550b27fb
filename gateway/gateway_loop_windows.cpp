#include <winsock2.h>

#include "gateway/accept_pause.h"
#include "gateway/gateway_clients.h"
#include "gateway/gateway_device.h"
#include "gateway/gateway_loop.h"
#include "gateway/gateway_loop_parts_windows.h"

namespace kolbix {

GatewayLoopParts::GatewayLoopParts() : networkEvent(::WSACreateEvent()) {}

GatewayLoopParts::~GatewayLoopParts() {
    if (networkEvent != WSA_INVALID_EVENT) {
        ::WSACloseEvent(networkEvent);
    }
}

void GatewayLoopPartsDeleter::operator()(GatewayLoopParts* parts) const {
    delete parts;
}

GatewayLoopParts& loopPartsOf(GatewayState& state) {
    if (!state.loopParts) {
        state.loopParts.reset(new GatewayLoopParts);
    }
    return *state.loopParts;
}

namespace {

constexpr long SOCKET_EVENTS = FD_ACCEPT | FD_READ | FD_CLOSE;

// Accepted sockets take the listener's selection over, so one call covers every client.
void selectListener(const GatewayState& state, GatewayLoopParts& parts) {
    if (parts.selectedListener == state.listenSocket || parts.networkEvent == WSA_INVALID_EVENT) {
        return;
    }
    if (::WSAEventSelect(static_cast<SOCKET>(state.listenSocket), parts.networkEvent,
                         SOCKET_EVENTS) == 0) {
        parts.selectedListener = state.listenSocket;
    }
}

// The monitor's descriptor is its event handle's 32-bit value (HandleToLong), as the seams
// carry handles on Windows.
HANDLE hotplugHandle(const GatewayState& state) {
    if (state.hotplug == nullptr || state.hotplug->fd() < 0) {
        return nullptr;
    }
    return LongToHandle(state.hotplug->fd());
}

HANDLE deviceReadHandle(const GatewayState& state, const GatewayLoopParts& parts) {
    if (!state.device.reading || !parts.deviceRead.pending()) {
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(parts.deviceRead.event());
}

// The handle the wait returned is signalled (and an auto-reset one no longer shows it); the
// others are looked at without waiting.
bool isSignalled(HANDLE handle, HANDLE woken) {
    return handle != nullptr &&
           (handle == woken || ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0);
}

void buildWaitHandles(GatewayLoopParts& parts, HANDLE device, HANDLE hotplug) {
    parts.waitHandles.clear();
    if (parts.networkEvent != WSA_INVALID_EVENT) {
        parts.waitHandles.push_back(parts.networkEvent);
    }
    for (HANDLE handle : {device, hotplug}) {
        if (handle != nullptr) {
            parts.waitHandles.push_back(handle);
        }
    }
}

// The handle that ended the wait; null on a time-out or a failure.
HANDLE waitForSources(GatewayLoopParts& parts, int timeoutMs) {
    DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (parts.waitHandles.empty()) {
        ::Sleep(limit);
        return nullptr;
    }
    DWORD result = ::WaitForMultipleObjects(static_cast<DWORD>(parts.waitHandles.size()),
                                            parts.waitHandles.data(), FALSE, limit);
    if (result >= WAIT_OBJECT_0 + parts.waitHandles.size()) {
        return nullptr;
    }
    return parts.waitHandles[result - WAIT_OBJECT_0];
}

// Which sockets are ready, in the order the Linux loop serves them: the listener (unless
// accepting rests), then the clients, newest first.
size_t buildPollSet(const GatewayState& state, GatewayLoopParts& parts) {
    parts.pollSet.clear();
    parts.polledClients.clear();
    size_t firstClient = 0;
    if (!state.acceptPaused) {
        parts.pollSet.push_back({static_cast<SOCKET>(state.listenSocket), POLLRDNORM, 0});
        firstClient = 1;
    }
    for (ClientConnection* client = state.clientList.head(); client != nullptr;
         client = client->next) {
        parts.pollSet.push_back({static_cast<SOCKET>(client->socket), POLLRDNORM, 0});
        parts.polledClients.push_back(client);
    }
    return firstClient;
}

void serveSockets(GatewayState& state, GatewayLoopParts& parts) {
    // Reset first: a socket that becomes ready after the poll below signals again.
    ::WSAResetEvent(parts.networkEvent);
    size_t firstClient = buildPollSet(state, parts);
    if (parts.pollSet.empty() ||
        ::WSAPoll(parts.pollSet.data(), static_cast<ULONG>(parts.pollSet.size()), 0) <= 0) {
        return;
    }
    if (firstClient == 1 && parts.pollSet[0].revents != 0) {
        acceptClients(state);
    }
    for (size_t slot = firstClient; slot < parts.pollSet.size(); ++slot) {
        if (parts.pollSet[slot].revents != 0) {
            receiveFromClient(state, parts.polledClients[slot - firstClient]);
        }
    }
}

}  // namespace

void runGatewayPass(GatewayState& state, int timeoutMs) {
    if (state.rescanNeeded) {
        scanForDevice(state);
    }
    GatewayLoopParts& parts = loopPartsOf(state);
    selectListener(state, parts);
    HANDLE device = deviceReadHandle(state, parts);
    HANDLE hotplug = hotplugHandle(state);
    buildWaitHandles(parts, device, hotplug);
    HANDLE woken = waitForSources(parts, waitLimit(state, timeoutMs));
    if (woken != nullptr) {
        if (isSignalled(device, woken)) {
            startDeviceReads(state);
        }
        if (isSignalled(parts.networkEvent, woken)) {
            serveSockets(state, parts);
        }
        if (isSignalled(hotplug, woken)) {
            takeDeviceChanges(state);
        }
    }
    retryAcceptingWhenDue(state);
}

}  // namespace kolbix
