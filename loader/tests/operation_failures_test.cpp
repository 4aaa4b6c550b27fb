// Every way an operation fails, and what each leaves behind: the log line, the picture and its
// time, automatic mode, the progress dialog, the device and the update hold-off.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "loader/core/commands.h"
#include "loader/core/operation.h"
#include "loader/core/picture_kind.h"
#include "loader/core/picture_rules.h"
#include "loader/core/polling.h"
#include "loader/tests/sequencer_rig.h"
#include "loader/tests/test_files.h"

namespace kolbix {
namespace {

using Faults = SimulatedBoard::Faults;

struct FailureCase {
    const char* name;
    uint32_t model;
    int32_t version;
    const char* fixture;  // real firmware with its ELF file; null for a plain 3000-byte file
    void (*fault)(Faults&);
    const char* logLine;
    int picture;
    int pictureMs;
    bool deviceOpen;
    int32_t holdOff;
    std::vector<int> states;
    int sleptMs;  // the bounded wait before giving up; -1 where nothing waits
};

const FailureCase CASES[] = {
    {"flash block refused",
     27,
     102,
     nullptr,
     [](Faults& f) { f.stallReport = 3; },
     "program: write error",
     DownloadError,
     4000,
     true,
     0,
     {OpProgram},
     -1},
    {"board gone in the middle of the pass",
     27,
     102,
     nullptr,
     [](Faults& f) { f.vanishAtReport = 3; },
     "program: write error",
     DownloadError,
     4000,
     false,
     0,
     {OpProgram},
     -1},
    {"EEPROM writer block refused",
     27,
     102,
     "avr-atmega32u4",
     [](Faults& f) { f.stallReport = 1; },
     "program: write error",
     DownloadError,
     4000,
     true,
     0,
     {OpProgram},
     -1},
    {"reboot ignored",
     27,
     102,
     nullptr,
     [](Faults& f) { f.ignoreReboot = true; },
     "offline failed, timeout after 50",
     RebootFailed,
     4000,
     true,
     0,
     {OpProgram, OpReboot},
     49 * 50},
    {"reboot into the EEPROM writer ignored",
     27,
     102,
     "avr-atmega32u4",
     [](Faults& f) { f.ignoreReboot = true; },
     "reboot error",
     RebootFailed,
     4000,
     true,
     0,
     {OpProgram, OpEepromReboot},
     49 * 50},
    {"no return from the EEPROM writer",
     26,
     102,
     "avr-at90usb646",
     [](Faults& f) { f.writerHang = true; },
     "timeout waiting for eeprom program",
     DownloadError,
     4000,
     false,
     0,
     {OpProgram, OpEepromReboot, OpEepromWait},
     99 * 50},
    {"updater block refused",
     29,
     101,
     "arm-mk20dx128",
     [](Faults& f) { f.stallReport = 2; },
     "program: write error",
     DownloadError,
     4000,
     true,
     60,
     {OpProgram, OpUpdateWrite},
     -1},
    {"board stays after the start-updater command",
     32,
     101,
     "arm-mkl26z64",
     [](Faults& f) { f.staysOnlineTests = 60; },
     "reboot error",
     DownloadError,
     4000,
     true,
     40,
     {OpProgram, OpUpdateWrite, OpUpdateStart},
     49 * 50},
    {"no return from the updater",
     29,
     101,
     "arm-mk20dx128",
     [](Faults& f) { f.updaterHang = true; },
     "timeout waiting for bootloader",
     DownloadError,
     4000,
     false,
     25,
     {OpProgram, OpUpdateWrite, OpUpdateStart, OpUpdateWait},
     299 * 100},
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failure, EndsTheOperationAndLeavesTheRightThingsBehind) {
    const FailureCase& c = GetParam();
    TempDir folder;
    writeTextFile(folder.file("blink.hex"), hexWithBytes(0, 3000));
    SequencerRig rig(c.model, c.version);
    if (c.fixture) {
        rig.useFile(fixtureDir(), std::string(c.fixture) + ".hex");
    } else {
        rig.useFile(folder.dir(), "blink.hex");
    }
    rig.pollTick();
    toggleAutoMode(rig.state, rig.ui);
    ASSERT_EQ(rig.state.operationState, OpProgram);
    c.fault(rig.board.faults);
    rig.runOperation();

    EXPECT_EQ(rig.statesSeen, c.states);
    EXPECT_EQ(rig.state.operationState, OpIdle);
    EXPECT_GE(rig.log.count(c.logLine), 1);
    EXPECT_EQ(rig.log.count("end operation"), 1);
    EXPECT_EQ(rig.ui.picture, pictureNumberFor(c.picture, rig.board.codeSize()));
    EXPECT_EQ(rig.ui.timers[LoaderTimer::Redraw].milliseconds, c.pictureMs);
    EXPECT_FALSE(rig.state.autoMode);
    EXPECT_FALSE(rig.ui.controls.autoChecked);
    EXPECT_FALSE(rig.ui.progressShown) << "nothing of an ended operation stays on the screen";
    EXPECT_EQ(rig.state.openDevice != nullptr, c.deviceOpen);
    EXPECT_EQ(rig.state.updateHoldOff, c.holdOff);
    EXPECT_FALSE(rig.ui.isTimerRunning(LoaderTimer::RebootTooSoon));
    if (c.sleptMs >= 0) {
        EXPECT_EQ(rig.ui.sleptMilliseconds, c.sleptMs);
    }
    EXPECT_TRUE(rig.ui.controls.openEnabled) << "the loader is idle again";

    // Polling resumes: a device left open is tested, one closed is searched for.
    rig.log.lines.clear();
    rig.pollTick();
    EXPECT_EQ(rig.log.count("Device went offline"), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, Failure, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 if (isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             }
                             return name;
                         });

// A wrong version back from the updater is no failure: the flash pass follows, and the
// hold-off keeps the next hundred reboots from trying the update again.
TEST(Failure, AWrongVersionBackFromTheUpdaterHoldsTheNextUpdatesOff) {
    SequencerRig rig(29, 101);
    rig.useFile(fixtureDir(), "arm-mk20dx128.hex");
    rig.board.faults.updaterVersion = 101;
    rig.pollTick();
    toggleAutoMode(rig.state, rig.ui);
    rig.runOperation();
    EXPECT_EQ(rig.log.count("Board is: Kolbix Spire (MK20DX128), version 1.01"), 2);
    EXPECT_EQ(rig.board.flash, rig.expectedFlash());
    EXPECT_EQ(rig.ui.picture, pictureNumberFor(RebootOk, 131072));
    EXPECT_TRUE(rig.state.autoMode);
    EXPECT_EQ(rig.state.updateHoldOff, 99) << "100, less the reboot that ended this operation";
}

// A user's loader can open the board back from the EEPROM writer only once udev has run the
// rules for its new node, which on a loaded machine can take longer than the board took to
// come back. That wait is udev's and does not use up the wait for the board; udevd's own limit
// for one event still ends it.
TEST(Failure, TheWaitForTheEepromWriterLastsWhileUdevSetsTheNodeUp) {
    struct Row {
        const char* name;
        uint32_t udevBusyAttempts;  // attempts until udev has run the rules
        bool programmed;
    };
    for (const Row& row :
         {Row{"udev done after 30 s", 600, true}, Row{"udev never done", UINT32_MAX, false}}) {
        SCOPED_TRACE(row.name);
        SequencerRig rig(27, 102);
        rig.useFile(fixtureDir(), "avr-atmega32u4.hex");
        rig.pollTick();
        toggleAutoMode(rig.state, rig.ui);
        ASSERT_EQ(rig.state.operationState, OpProgram);
        rig.board.faults.permissionDenied = true;  // for every node the board gets from now on
        uint32_t asked = 0;
        rig.state.udevStillSettingUp = [&](const std::string&) {
            if (++asked <= row.udevBusyAttempts)
                return true;
            rig.board.faults.permissionDenied = false;
            return false;
        };
        rig.runOperation();

        EXPECT_EQ(rig.state.operationState, OpIdle);
        EXPECT_GE(asked, 1u) << "udev was never asked about the refused node";
        if (row.programmed) {
            EXPECT_EQ(rig.log.count("timeout waiting for eeprom program"), 0);
            EXPECT_EQ(rig.board.flash, rig.expectedFlash());
            EXPECT_EQ(rig.ui.picture, pictureNumberFor(RebootOk, rig.board.codeSize()));
        } else {
            EXPECT_EQ(rig.log.count("timeout waiting for eeprom program"), 1);
            EXPECT_EQ(rig.ui.picture, pictureNumberFor(DownloadError, rig.board.codeSize()));
            EXPECT_GE(rig.ui.sleptMilliseconds, 180000);
        }
    }
}

// The device of a board that left in the middle of a pass is closed; polling then finds the
// board again as a new appearance and counts it.
TEST(Failure, ABoardThatLeftMidPassIsFoundAgainByPolling) {
    TempDir folder;
    writeTextFile(folder.file("blink.hex"), hexWithBytes(0, 3000));
    SequencerRig rig(25, 102);
    rig.useFile(folder.dir(), "blink.hex");
    rig.pollTick();
    rig.board.faults.vanishAtReport = 5;
    onProgramCommand(rig.state, rig.ui);
    rig.runOperation();
    ASSERT_EQ(rig.state.openDevice, nullptr);
    EXPECT_EQ(rig.board.opens, rig.board.closes);

    rig.board.faults = Faults{};
    rig.board.enterBootloader();
    rig.pollTick();
    EXPECT_EQ(rig.state.onlineCount, 2u);
    onProgramCommand(rig.state, rig.ui);
    rig.runOperation();
    EXPECT_EQ(rig.board.flash, rig.expectedFlash());
}

}  // namespace
}  // namespace kolbix
