#pragma once
// The bootloader HID access over the device tables (the HID nodes and the clock), so that the
// search, the retry loop and the quiet rule run against the one fake as well as hidraw.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/hid_device.h"
#include "platform/devices.h"

namespace kolbix {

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

// The first bootloader in enumeration order that opens and whose node's exclusive lock can be
// had; the lock is held until the device is closed. Sets access.busyNode (and deniedNode) to a
// bootloader it had to skip, or to empty. nullptr when none could be opened.
HidDevice* hidOpen(HidAccess& access, const platform::Devices& devices);
// 0 when the whole report was taken, -1 when not. On -1, *failureErrno (when given) says why
// the last attempt failed: its errno, or 0 when it wrote only part of the report or there
// was no device to write to.
int hidWriteReport(HidAccess& access, const platform::Devices& devices, HidDevice* device,
                   const uint8_t* report, size_t length, int retryMs, int* failureErrno = nullptr);
int hidIsOnline(HidAccess& access, const platform::Devices& devices, HidDevice* device);

// Whole milliseconds from *markNs to nowNs; the mark moves on by exactly that much, so the
// fraction counts towards the next call. A clock that went back restarts from now with 0.
int64_t takeElapsedMs(int64_t* markNs, int64_t nowNs);

}  // namespace kolbix
