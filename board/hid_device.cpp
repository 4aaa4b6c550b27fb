/*
 * Turns a two-byte BCD release number into a plain integer, so that 0x0103 becomes 100 * 1 + 3 =
 * 103, and reads a device's stored version.
 */
#include "board/hid_device.h"

namespace kolbix {

namespace {

// 0x1A has a nibble of 10, so release 0x1A05 decodes to 0 + 5 = 5.
int32_t decodeBcdByte(uint8_t value) {
    int high = value >> 4;
    int low = value & 0x0F;
    if (high > 9 || low > 9) {
        return 0;
    }
    return 10 * high + low;
}

}  // namespace

void hidClose(HidDevice* device) {
    delete device;  // its handle closes the node
}

int32_t hidVersion(const HidDevice* device) {
    return device ? device->version : -1;
}

int32_t decodeBootloaderVersion(uint16_t releaseNumber) {
    return 100 * decodeBcdByte(static_cast<uint8_t>(releaseNumber >> 8)) +
           decodeBcdByte(static_cast<uint8_t>(releaseNumber));
}

}  // namespace kolbix
