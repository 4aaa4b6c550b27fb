#include <cerrno>
#include <ctime>

#include "base/retry_eintr.h"
#include "board/hid_backend.h"
#include "platform/hid_io.h"

namespace kolbix {

namespace {

int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void sleepFor(int ms) {
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    retryEintr([&] { return nanosleep(&wait, &wait); });
}

// A board that left between the search and the open may have handed its node to another HID
// device; that one is taken for a board that has gone.
int openReadWrite(const platform::HidDeviceInfo& device, int* error) {
    int fd = platform::openListedHidDevice(device, false);
    *error = fd < 0 ? errno : 0;
    return fd;
}

}  // namespace

const HidBackend& platformHidBackend() {
    static const HidBackend backend{
        platform::enumerateHidDevices,
        platform::parseReportDescriptor,
        openReadWrite,
        platform::writeHidReport,
        platform::hidNodePresent,
        platform::closeHidNode,
        monotonicNow,
        sleepFor,
    };
    return backend;
}

HidDevice* hidOpen(HidAccess& access) {
    return hidOpen(access, platformHidBackend());
}

int hidWriteReport(HidAccess& access, HidDevice* device, const uint8_t* report, size_t length,
                   int retryMs) {
    return hidWriteReport(access, platformHidBackend(), device, report, length, retryMs);
}

int hidIsOnline(HidAccess& access, HidDevice* device) {
    return hidIsOnline(access, platformHidBackend(), device);
}

void hidClose(HidDevice* device) {
    hidClose(platformHidBackend(), device);
}

}  // namespace kolbix
