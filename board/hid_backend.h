#pragma once
// The system services the bootloader HID access stands on, as one replaceable set, so that
// the search, the retry loop and the quiet rule can run against fakes as well as hidraw.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/hid_device.h"
#include "platform/hid_descriptor.h"
#include "platform/hid_enumeration.h"

namespace kolbix {

struct HidBackend {
    std::function<bool(std::vector<platform::HidDeviceInfo>*)> enumerate;
    std::function<bool(const uint8_t*, size_t, platform::HidCapabilities*)> parseDescriptor;
    // Opens the node of a listed device if it is still that device: the fd, or -1 with the
    // errno value in *error.
    std::function<int(const platform::HidDeviceInfo& device, int* error)> openNode;
    std::function<ssize_t(int fd, const uint8_t* report, size_t length)> writeReport;
    std::function<bool(int fd)> nodePresent;
    std::function<void(int fd)> closeNode;
    std::function<int64_t()> monotonicNs;
    std::function<void(int ms)> sleepMs;
};

// hidraw through the platform layer, the monotonic clock and a real sleep.
const HidBackend& platformHidBackend();

HidDevice* hidOpen(HidAccess& access, const HidBackend& backend);
int hidWriteReport(HidAccess& access, const HidBackend& backend, HidDevice* device,
                   const uint8_t* report, size_t length, int retryMs);
int hidIsOnline(HidAccess& access, const HidBackend& backend, HidDevice* device);
void hidClose(const HidBackend& backend, HidDevice* device);

// Whole milliseconds from *markNs to nowNs; the mark moves on by exactly that much, so the
// fraction counts towards the next call. A clock that went back restarts from now with 0.
int64_t takeElapsedMs(int64_t* markNs, int64_t nowNs);

// The parts of the identification that need no device.
bool isBootloaderId(uint16_t vendorId, uint16_t productId);
bool hasBootloaderOutputValue(const platform::HidCapabilities& caps);
bool isBootloaderCollection(const platform::HidCapabilities& caps);

}  // namespace kolbix
