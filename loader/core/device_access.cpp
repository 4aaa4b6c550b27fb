#include "loader/core/device_access.h"

#include "board/protocol_codes.h"

namespace kolbix {

namespace {

// Made once per open device, so that its model is looked up once rather than per report.
BoardLink& linkOf(LoaderState& state) {
    if (!state.link || state.link->device() != state.openDevice)
        state.link.emplace(state.devices, state.hid, state.openDevice);
    return *state.link;
}

}  // namespace

HidDevice* openBootloader(LoaderState& state) {
    return hidOpen(state.hid, state.devices);
}

int openDeviceOnline(LoaderState& state) {
    return hidIsOnline(state.hid, state.devices, state.openDevice);
}

int writeBlock(LoaderState& state, uint32_t address, ByteSpan block) {
    return linkOf(state).writeBlock(address, block);
}

void sendReboot(LoaderState& state) {
    if (state.openDevice)
        linkOf(state).sendCommand(REBOOT_ADDRESS);
}

void sendUpdaterStart(LoaderState& state) {
    if (state.openDevice)
        linkOf(state).sendCommand(UPDATER_START_CODE);
}

}  // namespace kolbix
