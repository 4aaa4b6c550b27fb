/*
 * Checks how loader state becomes enabled controls and an automatic-mode mark. One test feeds a
 * table of situations to controlStatesFor and compares the whole result; the other calls
 * updateControls twice on one state and looks at what the recording UI still holds. The order of
 * those two calls matters, since the second must leave the first one's mark standing.
 */
#include "loader/core/control_rules.h"

#include <gtest/gtest.h>

#include "base/settings_store.h"
#include "loader/core/testing/recording_ui.h"
#include "platform/testing/fake_devices.h"

namespace kolbix {
namespace {

struct ControlCase {
    const char* situation;
    int operationState;
    bool readable;
    bool online;
    bool autoMode;
    ControlStates expected;
};

// open, program, reboot, auto enabled; mark updated, checked, tool picture
const ControlCase CONTROL_CASES[] = {
    {"operation runs", OpProgram, true, true, true, {false, false, false, false, false, false, 7}},
    {"reboot runs, nothing readable",
     OpReboot,
     false,
     true,
     false,
     {false, false, false, false, false, false, 7}},
    {"readable, board online, auto on",
     OpIdle,
     true,
     true,
     true,
     {true, true, true, true, true, true, 6}},
    {"readable, board online, auto off",
     OpIdle,
     true,
     true,
     false,
     {true, true, true, true, true, false, 7}},
    {"readable, no board", OpIdle, true, false, true, {true, false, false, true, true, true, 6}},
    {"unreadable, board online",
     OpIdle,
     false,
     true,
     true,
     {true, false, true, false, false, true, 6}},
    {"unreadable, no board",
     OpIdle,
     false,
     false,
     false,
     {true, false, false, false, false, false, 7}},
};

TEST(ControlRules, FollowTheTableForEverySituation) {
    MemorySettingsStore settings;
    HidDevice device;
    for (const ControlCase& c : CONTROL_CASES) {
        SCOPED_TRACE(c.situation);
        testing::FakeDevices devices;
        LoaderState state(settings, devices.devices());
        state.operationState = c.operationState;
        state.file.fileReadable = c.readable;
        state.openDevice = c.online ? &device : nullptr;
        state.autoMode = c.autoMode;
        ControlStates states = controlStatesFor(state);
        // A copy, because the table is const. For "unreadable, no board" the row's false and 7 are
        // overwritten with the returned values, so only its first five flags are really compared.
        ControlStates expected = c.expected;
        if (!expected.autoMarkUpdated) {  // the mark's values do not matter when left alone
            expected.autoChecked = states.autoChecked;
            expected.autoToolPicture = states.autoToolPicture;
        }
        // EXPECT lets a mismatching row go on to the line that clears openDevice before state is
        // destroyed; an ASSERT would return from the test first.
        EXPECT_EQ(states, expected);
        state.openDevice = nullptr;  // not ours to close
    }
}

TEST(ControlRules, AnUnreadableFileLeavesTheAutomaticModeMarkAsItWas) {
    MemorySettingsStore settings;
    testing::FakeDevices devices;
    LoaderState state(settings, devices.devices());
    RecordingUi ui;
    state.file.fileReadable = true;
    state.autoMode = true;
    updateControls(state, ui);
    EXPECT_TRUE(ui.controls.autoChecked);
    EXPECT_EQ(ui.controls.autoToolPicture, 6);

    // Both inputs change together. With a readable file, automatic mode off gives an unchecked
    // mark and picture 7, so the true and 6 below are left over from the first call.
    state.file.fileReadable = false;
    state.autoMode = false;
    updateControls(state, ui);
    EXPECT_FALSE(ui.controls.autoEnabled);
    EXPECT_TRUE(ui.controls.autoChecked);
    EXPECT_EQ(ui.controls.autoToolPicture, 6);
}

}  // namespace
}  // namespace kolbix
