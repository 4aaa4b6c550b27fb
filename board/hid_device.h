#pragma once
// The bootloader's HID device: finding, identifying, writing, presence, closing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// State of the HID access that outlives single calls; one instance, owned by the loader.
struct HidAccess {
    bool hidQuiet = false;
    // A bootloader that was seen but could not be opened for lack of permission, reported
    // once per appearance; empty when none. The loader shows it to the user.
    std::string deniedNode;
    bool deniedNodeIsNew = false;  // set when deniedNode was first reported; the loader clears it
    // A bootloader that was seen but left alone because another program holds its lock (it is
    // working on that board), reported once per appearance; empty when none. Every search sets
    // it anew.
    std::string busyNode;
    // Every skipped bootloader still present that has been reported, one entry per appearance
    // (its sysfs identity), so that polling does not report it again.
    struct SkippedAppearance {
        std::string identity;
        std::string nodePath;
    };
    std::vector<SkippedAppearance> deniedAppearances;
    std::vector<SkippedAppearance> busyAppearances;
};

// Closes the device's node and frees it; nothing for nullptr.
void hidClose(HidDevice* device);
int32_t hidVersion(const HidDevice* device);

// 100 x bcd(high byte) + bcd(low byte); a byte with a nibble above 9 counts 0.
int32_t decodeBootloaderVersion(uint16_t releaseNumber);

}  // namespace kolbix
