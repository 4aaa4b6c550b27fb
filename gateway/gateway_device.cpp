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
        int fd = state.deviceIo.open(candidate);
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
    // Handed to the writer in one go: a hand-over between threads per report would cost more
    // than the write itself.
    std::vector<uint8_t>& reports = state.outputReports;
    reports.clear();
    packOutputReports(bytes, count, [&reports](const OutputReport& report) {
        reports.insert(reports.end(), report.begin(), report.end());
        return true;
    });
    state.writer.writeReports(state.device.fd, reports.data(), OUTPUT_REPORT_SIZE,
                              reports.size() / OUTPUT_REPORT_SIZE);
}

}  // namespace kolbix
