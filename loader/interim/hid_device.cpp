// Interim HID access that never finds a bootloader, replaced by the board library's as soon as
// it lands.
#include "board/hid_device.h"

#include <unistd.h>

namespace kolbix {

HidDevice* hidOpen(HidAccess&) {
    return nullptr;
}

int hidWriteReport(HidAccess&, HidDevice*, const uint8_t*, size_t, int) {
    return -1;
}

int hidIsOnline(HidAccess&, HidDevice* device) {
    return device ? 0 : -1;
}

void hidClose(HidDevice* device) {
    if (!device)
        return;
    if (device->handle >= 0)
        ::close(device->handle);
    delete device;
}

int32_t hidVersion(const HidDevice* device) {
    return device ? device->version : 0;
}

int32_t decodeBootloaderVersion(uint16_t releaseNumber) {
    auto bcd = [](unsigned byte) {
        return (byte >> 4) > 9 || (byte & 15) > 9 ? 0 : (byte >> 4) * 10 + (byte & 15);
    };
    return int32_t(100 * bcd(releaseNumber >> 8) + bcd(releaseNumber & 0xFF));
}

}  // namespace kolbix
