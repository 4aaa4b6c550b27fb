#include "loader/core/device_access.h"

#include <optional>

#include "board/protocol_codes.h"
#include "board/write_report.h"

namespace kolbix {

namespace {

int sendReport(LoaderState& state, const std::optional<WriteReport>& report) {
    if (!report)
        return -1;
    return hidWriteReport(state.hid, state.devices, state.openDevice, report->bytes.data(),
                          report->bytes.size(), report->retryMs);
}

}  // namespace

HidDevice* openBootloader(LoaderState& state) {
    return hidOpen(state.hid, state.devices);
}

int openDeviceOnline(LoaderState& state) {
    return hidIsOnline(state.hid, state.devices, state.openDevice);
}

int writeBlock(LoaderState& state, uint32_t address, const uint8_t* data) {
    if (!state.openDevice || !data)
        return -1;
    return sendReport(state, buildWriteReport(state.openDevice->model, address, data));
}

void sendReboot(LoaderState& state) {
    if (state.openDevice)
        sendReport(state, buildCommandReport(state.openDevice->model, REBOOT_ADDRESS));
}

void sendUpdaterStart(LoaderState& state) {
    if (state.openDevice)
        sendReport(state, buildCommandReport(state.openDevice->model, UPDATER_START_CODE));
}

}  // namespace kolbix
