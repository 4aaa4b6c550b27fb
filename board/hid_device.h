#pragma once
// An open bootloader as the loader holds it (its node, model and version), and how its version
// is read from the USB release number. Finding, opening and writing one is board_hidraw's.
#include <cstdint>
#include <string>

#include "base/device_handle.h"

namespace kolbix {

using BoardModel = uint32_t;

// One open bootloader; allocated by hidOpen, freed by hidClose.
struct HidDevice {
    DeviceHandle handle;   // the bootloader's HID node
    BoardModel model = 0;  // 25..33
    int32_t version = 0;   // bootloader version x 100
    std::string nodePath;  // for log lines and diagnostics
};

// Closes the device's node and frees it; nothing for nullptr.
void hidClose(HidDevice* device);
int32_t hidVersion(const HidDevice* device);

// 100 x bcd(high byte) + bcd(low byte); a byte with a nibble above 9 counts 0.
int32_t decodeBootloaderVersion(uint16_t releaseNumber);

}  // namespace kolbix
