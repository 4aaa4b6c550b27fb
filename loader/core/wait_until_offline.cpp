/*
 * Polls the open device until its online test turns negative or the tests run out.
 */
#include "loader/core/wait_until_offline.h"

#include "base/log.h"
#include "loader/core/device_access.h"

namespace kolbix {

int wait_until_offline(LoaderState& state, LoaderUi& ui) {
    logLine("begin wait_until_offline");
    for (int tests = 0;;) {
        if (openDeviceOnline(state) < 0) {
            logLine("offline, waited %d", tests);
            return 1;
        }
        // Checked before the sleep, so no pause follows the last test: 50 tests have 49 pauses,
        // 2450 ms.
        if (++tests == OFFLINE_TESTS) {
            logLine("offline failed, timeout after %d", OFFLINE_TESTS);
            return 0;
        }
        ui.sleepMilliseconds(OFFLINE_TEST_INTERVAL_MS);
    }
}

}  // namespace kolbix
