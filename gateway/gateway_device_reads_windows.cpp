// Reading the board on Windows: one overlapped read is always pending, and its event wakes the
// main loop's wait when a report has come.
#include "gateway/gateway_clients.h"
#include "gateway/gateway_device.h"
#include "gateway/gateway_loop_parts_windows.h"

namespace kolbix {

namespace {

using ReadStatus = platform::HidPendingRead::Status;

void forward(GatewayState& state, size_t count) {
    if (count > 0) {
        sendToClients(state, state.device.readBuffer, count);
    }
}

}  // namespace

void startDeviceReads(GatewayState& state) {
    GatewayDevice& device = state.device;
    platform::HidPendingRead& read = loopPartsOf(state).deviceRead;
    size_t count = 0;
    if (read.pending()) {
        ReadStatus status = read.finish(&count);
        if (status == ReadStatus::Pending) {
            return;
        }
        if (status == ReadStatus::Failed) {
            device.reading = false;
            return;
        }
        forward(state, count);
    }
    while (device.node.isOpen() && device.reading) {
        ReadStatus status =
            read.start(device.node.fd(), device.readBuffer, sizeof device.readBuffer, &count);
        if (status == ReadStatus::Pending) {
            return;
        }
        if (status == ReadStatus::Failed) {
            device.reading = false;
            return;
        }
        forward(state, count);
    }
}

void stopDeviceReads(GatewayState& state) {
    loopPartsOf(state).deviceRead.cancel();
    state.device.reading = false;
}

}  // namespace kolbix
