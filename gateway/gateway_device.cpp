#include "gateway/gateway_device.h"

#include <utility>
#include <vector>

#include "gateway/device_match.h"
#include "gateway/gateway_clients.h"
#include "gateway/output_reports.h"

namespace kolbix {

void closeDevice(GatewayState& state) {
    stopDeviceReads(state);
    state.device.node.close();
    state.device.reading = false;
}

void takeDeviceChanges(GatewayState& state) {
    // Any HID device arriving or leaving is reason enough to look again; so is an error on the
    // source, which may have lost events.
    platform::HotplugEvent event;
    while (state.hotplug->nextEvent(&event)) {
    }
    state.rescanNeeded = true;
}

void scanForDevice(GatewayState& state) {
    // A scan that finds nothing is not repeated until a hot-plug event sets this again.
    state.rescanNeeded = false;
    if (state.device.node.isOpen()) {
        if (state.hid.present(state.device.node.fd())) {
            return;
        }
        closeDevice(state);
    }
    std::vector<platform::HidDeviceInfo> devices;
    if (!state.hid.enumerate(&devices)) {
        return;
    }
    for (const platform::HidDeviceInfo& candidate : devices) {
        if (!isGatewayDevice(state.hid, candidate)) {
            continue;
        }
        // The listed device's node if it is still that device, for non-blocking reads.
        int error = 0;
        DeviceHandle node = state.hid.open(candidate, true, &error);
        // A match that cannot be opened is passed over, so a later one in the list still gets its
        // chance.
        if (!node.isOpen()) {
            continue;
        }
        state.device.node = std::move(node);
        // Has to be set before startDeviceReads, whose loop tests it.
        state.device.reading = true;
        startDeviceReads(state);
        return;
    }
}

void writeToDevice(GatewayState& state, const uint8_t* bytes, size_t count) {
    if (!state.device.node.isOpen() || count == 0) {
        return;
    }
    // Handed to the writer in one go: a hand-over between threads per report would cost more
    // than the write itself.
    std::vector<uint8_t>& reports = state.outputReports;
    // Clearing keeps the vector's capacity for the next chunk.
    reports.clear();
    // For example, 70 non-zero bytes give three reports with 32, 32 and 6 data bytes, 99 bytes in
    // all.
    packOutputReports(bytes, count, [&reports](const OutputReport& report) {
        reports.insert(reports.end(), report.begin(), report.end());
        return true;
    });
    // A chunk of zero bytes only arrives here with a count of 0, and writeReports then returns at
    // once.
    state.writer.writeReports(state.device.node.fd(), reports.data(), OUTPUT_REPORT_SIZE,
                              reports.size() / OUTPUT_REPORT_SIZE);
}

}  // namespace kolbix
