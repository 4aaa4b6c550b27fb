/*
 * Checks the text commands that set up simulated faults, and the flash write times. Each fault
 * test feeds commands with a current report count into a Faults object and reads back its fields
 * or its one-line description. An empty return value means the command was accepted; otherwise it
 * holds text about the problem.
 */
#include "tests/sim/faults.h"

#include <gtest/gtest.h>

#include "tests/sim/flash_timing.h"

namespace kolbix::sim {
namespace {

TEST(Faults, CountsAreRelativeToTheReportsSoFar) {
    Faults f;
    // Three reports after the ten already seen: 10 + 3 = 13.
    EXPECT_EQ(applyFault(f, "stall 3", 10), "");
    EXPECT_EQ(f.stallAt, 13u);
    EXPECT_EQ(applyFault(f, "vanish 1", 4), "");
    EXPECT_EQ(f.vanishAt, 5u);
    EXPECT_EQ(applyFault(f, "stall all", 0), "");
    EXPECT_TRUE(f.stallAll);
    // Stalling everything replaces the single report number; 0 means that none is set.
    EXPECT_EQ(f.stallAt, 0u);
    EXPECT_EQ(applyFault(f, "clear", 0), "");
    EXPECT_FALSE(f.stallAll);
    EXPECT_EQ(f.vanishAt, 0u);
}

TEST(Faults, ScheduledSettingsTakeEffectAtTheirReport) {
    Faults f;
    EXPECT_EQ(applyFault(f, "at 3 delay 3000", 10), "");
    EXPECT_EQ(applyFault(f, "at 4 delay 0", 10), "");
    // Due at report 10 + 3 = 13. When it fires, its own count starts from report 12, so "stall 1"
    // gives 12 + 1 = 13.
    EXPECT_EQ(applyFault(f, "at 3 stall 1", 10), "");
    // Pending settings are listed in the order they were added, not sorted by report.
    EXPECT_EQ(describeFaults(f), "at_13=delay_3000 at_14=delay_0 at_13=stall_1");
    applyScheduledFaults(f, 12);
    EXPECT_EQ(f.delayMs, 0u);
    applyScheduledFaults(f, 13);
    EXPECT_EQ(f.delayMs, 3000u);
    EXPECT_EQ(f.stallAt, 13u);  // counted from the report before, so it is this very one
    EXPECT_EQ(describeFaults(f), "stall_at=13 delay=3000 at_14=delay_0");
    applyScheduledFaults(f, 14);
    EXPECT_EQ(f.delayMs, 0u);
    EXPECT_TRUE(f.scheduled.empty());
    // A setting still waiting for its report must be dropped by "clear" as well.
    EXPECT_EQ(applyFault(f, "at 1 ignore-reboot on", 0), "");
    EXPECT_EQ(applyFault(f, "clear", 0), "");
    EXPECT_EQ(describeFaults(f), "none");
}

TEST(Faults, SwitchesAndValues) {
    Faults f;
    EXPECT_EQ(applyFault(f, "ignore-reboot on", 0), "");
    EXPECT_EQ(applyFault(f, "updater-version 101", 0), "");
    EXPECT_EQ(applyFault(f, "back-to-bootloader 0", 0), "");
    EXPECT_TRUE(f.ignoreReboot);
    EXPECT_EQ(f.updaterVersion, 101);
    // 0 is a real delay, so "off" needs a value of its own, -1.
    EXPECT_EQ(f.backToBootloaderMs, 0);
    EXPECT_EQ(describeFaults(f), "ignore-reboot=on updater-version=101 back-to-bootloader=0");
    EXPECT_EQ(applyFault(f, "back-to-bootloader off", 0), "");
    EXPECT_EQ(f.backToBootloaderMs, -1);
}

TEST(Faults, RefusesWhatItDoesNotKnow) {
    Faults f;
    // Covers counts that must be positive, missing or surplus words, a value above its limit, and
    // schedules that contain another schedule or "clear".
    for (const char* bad : {"stall 0", "stall -1", "stall x", "delay", "timing maybe", "explode on",
                            "ignore-reboot on now", "updater-version 10000", "at 0 stall 1", "at 2",
                            "at x stall 1", "at 2 at 3 stall 1", "at 2 clear", "at 2 explode on"}) {
        EXPECT_NE(applyFault(f, bad, 0), "") << bad;
    }
    // The same object took every refused command, so none of them may leave a trace.
    EXPECT_EQ(describeFaults(f), "none");
}

TEST(FlashTiming, FollowsTheChipFamily) {
    EXPECT_EQ(flashWriteMicros(*findBootloaderModel(25), 0), 4500u);
    EXPECT_EQ(flashWriteMicros(*findBootloaderModel(28), 256), 4500u);
    // MK20DX256: 2 KiB sectors, 1 KiB blocks: every other block starts with an erase.
    const BootloaderModel& k20 = *findBootloaderModel(30);
    // Address 0 starts a sector, so the erase is added: 14000 + 256 * 65 = 30640 microseconds.
    // Address 1024 lies in the middle of the 2048-byte sector and costs 16640.
    EXPECT_EQ(flashWriteMicros(k20, 0), 14000u + 256 * 65);
    EXPECT_EQ(flashWriteMicros(k20, 1024), 256u * 65);
}

}  // namespace
}  // namespace kolbix::sim
