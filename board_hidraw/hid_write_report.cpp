#include <cerrno>

#include "base/log.h"
#include "board_hidraw/hid_access.h"

namespace kolbix {

namespace {
constexpr int RETRY_INTERVAL_MS = 15;
constexpr int64_t NS_PER_MS = 1000000;
}  // namespace

int64_t takeElapsedMs(int64_t* markNs, int64_t nowNs) {
    if (nowNs < *markNs) {
        *markNs = nowNs;
        return 0;
    }
    int64_t elapsedMs = (nowNs - *markNs) / NS_PER_MS;
    *markNs += elapsedMs * NS_PER_MS;
    return elapsedMs;
}

int hidWriteReport(HidAccess& access, const platform::Devices& devices, HidDevice* device,
                   const uint8_t* report, size_t length, int retryMs, int* failureErrno) {
    int lastErrno = 0;
    if (failureErrno) {
        *failureErrno = 0;
    }
    if (!device || !report) {
        return -1;
    }
    platform::Clock& clock = *devices.clock;
    // A report taken at once costs this one clock read, and none without a retry time. Each
    // later attempt is measured from this mark, so the time a refused write blocked counts too.
    int64_t markNs = retryMs > 0 ? clock.monotonicNs() : 0;
    int64_t remainingMs = retryMs;
    for (;;) {
        // A refusal, a stall and a kernel time-out all mean "not taken this time".
        ssize_t written = devices.hid->write(device->handle.fd(), report, length);
        if (written >= 0 && static_cast<size_t>(written) == length) {
            access.hidQuiet = true;
            return 0;
        }
        lastErrno = written < 0 ? errno : 0;
        if (remainingMs <= 0) {
            long count = written > 0 ? static_cast<long>(written) : 0;
            if (!access.hidQuiet) {
                logLine("%s  write failure, num = %ld", platform::hidLogTag(), count);
            }
            access.hidQuiet = false;
            if (failureErrno) {
                *failureErrno = lastErrno;
            }
            return -1;
        }
        clock.sleepMs(RETRY_INTERVAL_MS);
        logLine("%swaiting for device", platform::hidLogTag());
        remainingMs -= takeElapsedMs(&markNs, clock.monotonicNs());
    }
}

}  // namespace kolbix
