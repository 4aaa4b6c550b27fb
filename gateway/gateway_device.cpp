#include "gateway/gateway_device.h"

#include <cerrno>
#include <vector>

#include "gateway/device_match.h"
#include "gateway/gateway_clients.h"
#include "gateway/output_reports.h"

namespace kolbix {

void closeDevice(GatewayState& state) {
    if (state.device.fd >= 0) {
        state.deviceIo.close(state.device.fd);
    }
    state.device.fd = -1;
    state.device.reading = false;
}

void scanForDevice(GatewayState& state) {
    state.rescanNeeded = false;
    if (state.device.fd >= 0) {
        if (state.deviceIo.present(state.device.fd)) {
            return;
        }
        closeDevice(state);
    }
    std::vector<platform::HidDeviceInfo> devices;
    if (!state.deviceIo.enumerate(&devices)) {
        return;
    }
    for (const platform::HidDeviceInfo& candidate : devices) {
        if (!isGatewayDevice(candidate)) {
            continue;
        }
        int fd = state.deviceIo.open(candidate.nodePath);
        if (fd < 0) {
            continue;
        }
        state.device.fd = fd;
        state.device.reading = true;
        startDeviceReads(state);
        return;
    }
}

void startDeviceReads(GatewayState& state) {
    GatewayDevice& device = state.device;
    while (device.fd >= 0 && device.reading) {
        ssize_t count = state.deviceIo.read(device.fd, device.readBuffer, sizeof device.readBuffer);
        if (count > 0) {
            sendToClients(state, device.readBuffer, static_cast<size_t>(count));
        } else if (count == 0 || errno == EAGAIN || errno == EINTR) {
            return;  // nothing more waiting; poll tells when there is
        } else {
            device.reading = false;
        }
    }
}

void writeToDevice(GatewayState& state, const uint8_t* bytes, size_t count) {
    if (state.device.fd < 0 || count == 0) {
        return;
    }
    int fd = state.device.fd;
    packOutputReports(bytes, count, [&state, fd](const OutputReport& report) {
        return state.writer.write(fd, report.data(), report.size());
    });
}

}  // namespace kolbix
