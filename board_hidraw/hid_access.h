#pragma once
// The bootloader HID access over the device tables (the HID nodes and the clock), so that the
// search, the retry loop and the quiet rule run against the one fake as well as hidraw.
#include <cstddef>
#include <cstdint>

#include "board/hid_device.h"
#include "platform/devices.h"

namespace kolbix {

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

// The parts of the identification that need no device.
bool isBootloaderId(uint16_t vendorId, uint16_t productId);
bool hasBootloaderOutputValue(const platform::HidCapabilities& caps);
bool isBootloaderCollection(const platform::HidCapabilities& caps);

}  // namespace kolbix
