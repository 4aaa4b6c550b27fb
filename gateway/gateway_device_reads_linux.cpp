// Reading the board on Linux: the node is non-blocking, and poll() tells when a report waits.
#include <cerrno>

#include "gateway/gateway_clients.h"
#include "gateway/gateway_device.h"

namespace kolbix {

void startDeviceReads(GatewayState& state) {
    GatewayDevice& device = state.device;
    while (device.node.isOpen() && device.reading) {
        ssize_t count =
            state.hid.read(device.node.fd(), device.readBuffer, sizeof device.readBuffer);
        if (count > 0) {
            sendToClients(state, device.readBuffer, static_cast<size_t>(count));
        } else if (count == 0 || errno == EAGAIN || errno == EINTR) {
            return;  // nothing more waiting; poll tells when there is
        } else {
            device.reading = false;
        }
    }
}

void stopDeviceReads(GatewayState& state) {
    state.device.reading = false;
}

}  // namespace kolbix
