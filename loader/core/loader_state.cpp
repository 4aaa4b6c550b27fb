/*
 * Sets up the loader state with a blank image and closes the open device when the state is
 * destroyed.
 */
#include "loader/core/loader_state.h"

#include <cstring>

namespace kolbix {

namespace {
std::unique_ptr<FirmwareImage> emptyImage() {
    auto image = std::make_unique<FirmwareImage>();
    std::memset(image->data, 0xFF, sizeof image->data);
    std::memset(image->present, 0, sizeof image->present);
    image->extendedAddress = 0;
    image->endRecordSeen = false;
    image->byteCount = 0;
    return image;
}
}  // namespace

// board binds to *image, so image must stay declared before it: members are initialised in
// declaration order.
LoaderState::LoaderState(SettingsStore& settingsStore, platform::Devices machine)
    : settings(settingsStore),
      image(emptyImage()),
      devices(machine),
      board{settingsStore, *image, openDevice} {}

LoaderState::~LoaderState() {
    releaseOpenDevice(*this);
}

void releaseOpenDevice(LoaderState& state) {
    if (!state.openDevice)
        return;
    // The link was made for this device, so it goes before the device is closed.
    state.link.reset();
    hidClose(state.openDevice);
    state.openDevice = nullptr;
}

}  // namespace kolbix
