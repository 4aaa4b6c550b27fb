// Device polling, automatic mode and the rules by which commands start operations, against a
// simulated board.
#include "loader/core/polling.h"

#include <gtest/gtest.h>
#include <utime.h>

#include "loader/core/commands.h"
#include "loader/core/file_commands.h"
#include "loader/core/operation.h"
#include "loader/core/permission_hint.h"
#include "loader/core/picture_kind.h"
#include "loader/core/picture_rules.h"
#include "loader/tests/sequencer_rig.h"
#include "loader/tests/test_files.h"

namespace kolbix {
namespace {

using Mode = SimulatedBoard::Mode;

class Polling : public ::testing::Test {
  protected:
    void SetUp() override { writeTextFile(folder.file("blink.hex"), hexWithBytes(0, 3000)); }

    void touchFile() {
        ++touches;
        utimbuf later{2000000000 + touches, 2000000000 + touches};
        utime(folder.file("blink.hex").c_str(), &later);
    }

    TempDir folder;
    int touches = 0;
};

TEST_F(Polling, ABoardComingAndGoingIsCountedLoggedAndPictured) {
    SequencerRig rig(27, 101);
    rig.board.unplug();
    rig.useFile(folder.dir(), "blink.hex");
    for (int tick = 0; tick < 3; ++tick)
        rig.pollTick();
    EXPECT_EQ(rig.state.onlineCount, 0u);
    EXPECT_EQ(
        rig.log.count(std::string(kolbix::platform::hidLogTag()) + " vid:046D pid:C31C ver:6400"),
        1)
        << "only the first fruitless search is logged";

    rig.board.enterBootloader();
    rig.log.lines.clear();
    rig.pollTick();
    ASSERT_NE(rig.state.openDevice, nullptr);
    EXPECT_EQ(rig.state.onlineCount, 1u);
    EXPECT_EQ(rig.log.count("Device came online, code_size = 32256"), 1);
    EXPECT_EQ(rig.log.count("Board is: Kolbix Fjord (ATMEGA32U4), version 1.01"), 1);
    // The file line now refers to this board's size.
    EXPECT_EQ(rig.log.count("File \"blink.hex\". 3000 bytes, 9% used"), 1);
    EXPECT_EQ(rig.ui.statusText, "blink.hex, 9% used");
    EXPECT_EQ(rig.ui.picture, 20);
    EXPECT_TRUE(rig.ui.controls.programEnabled);
    EXPECT_EQ(rig.state.operationState, OpIdle) << "no automatic mode, no operation";

    const int controlUpdates = rig.ui.controlUpdates;
    rig.pollTick();  // still there: nothing changes, nothing is logged
    EXPECT_EQ(rig.state.onlineCount, 1u);
    EXPECT_EQ(rig.ui.controlUpdates, controlUpdates);

    rig.board.unplug();
    rig.log.lines.clear();
    rig.pollTick();
    EXPECT_EQ(rig.state.openDevice, nullptr);
    EXPECT_EQ(rig.state.offlineCount, 1u);
    EXPECT_EQ(rig.log.count("Device went offline"), 1);
    EXPECT_EQ(rig.ui.picture, NoBoard);
    EXPECT_FALSE(rig.ui.controls.programEnabled);
    EXPECT_EQ(rig.board.opens, rig.board.closes);
}

// A result picture stays up for its time; the redraw timer shows the idle picture afterwards.
TEST_F(Polling, AResultPictureIsLeftAloneWhileItsTimeRuns) {
    SequencerRig rig(25, 102);
    rig.useFile(folder.dir(), "blink.hex");
    rig.pollTick();
    onProgramCommand(rig.state, rig.ui);
    rig.runOperation();
    ASSERT_EQ(rig.ui.picture, pictureNumberFor(DownloadComplete, 15872));

    rig.board.unplug();
    rig.pollTick();
    EXPECT_EQ(rig.state.offlineCount, 1u);
    EXPECT_EQ(rig.ui.picture, pictureNumberFor(DownloadComplete, 15872));
    rig.board.enterBootloader();
    rig.pollTick();
    EXPECT_EQ(rig.state.onlineCount, 2u);
    EXPECT_EQ(rig.ui.picture, pictureNumberFor(DownloadComplete, 15872));
}

TEST_F(Polling, AChangedFileIsReadAgainButStartsNothingEvenInAutomaticMode) {
    SequencerRig rig(27, 102);
    rig.useFile(folder.dir(), "blink.hex");
    rig.pollTick();
    ASSERT_NE(rig.state.openDevice, nullptr);
    // Automatic mode on with a board waiting, as after declining the "File Too Large" box.
    rig.state.autoMode = true;

    touchFile();
    rig.pollTick();
    EXPECT_EQ(rig.log.count("file changed"), 1);
    EXPECT_EQ(rig.log.count("File \"blink.hex\". 3000 bytes, 9% used"), 2);
    EXPECT_EQ(rig.state.operationState, OpIdle);
    EXPECT_TRUE(rig.board.reports.empty());
}

TEST_F(Polling, WithoutAFileDevicesAreStillPolled) {
    SequencerRig rig(26, 102);
    rig.pollTick();
    EXPECT_EQ(rig.log.count("file changed"), 0);
    EXPECT_NE(rig.state.openDevice, nullptr);
    EXPECT_EQ(rig.log.count("Device came online, code_size = 64512"), 1);
}

TEST_F(Polling, AutomaticModeProgramsABoardTheMomentItsBootloaderAppears) {
    SequencerRig rig(26, 102);
    rig.board.unplug();
    rig.useFile(folder.dir(), "blink.hex");
    toggleAutoMode(rig.state, rig.ui);
    EXPECT_EQ(rig.state.operationState, OpIdle) << "no board: only the mark moves";
    EXPECT_TRUE(rig.ui.controls.autoChecked);

    rig.board.enterBootloader();
    rig.pollTick();
    EXPECT_EQ(rig.state.operationState, OpProgram);
    EXPECT_EQ(rig.ui.idleWakeUps, 1);
    EXPECT_FALSE(rig.ui.controls.openEnabled);
    EXPECT_FALSE(rig.ui.controls.autoEnabled);
}

TEST_F(Polling, SwitchingAutomaticModeOnWithABoardWaitingProgramsIt) {
    SequencerRig rig(26, 102);
    rig.useFile(folder.dir(), "blink.hex");
    rig.pollTick();
    ASSERT_EQ(rig.state.operationState, OpIdle);
    toggleAutoMode(rig.state, rig.ui);
    EXPECT_EQ(rig.state.operationState, OpProgram);
    rig.runOperation();
    EXPECT_EQ(rig.board.mode(), Mode::Program);
}

// The hot-plug notification runs the same step at once; while an operation runs it does
// nothing, as a tick does.
TEST_F(Polling, AHotplugArrivalRunsThePollStepOnlyWhileIdle) {
    SequencerRig rig(30, 102);
    rig.board.unplug();
    rig.useFile(folder.dir(), "blink.hex");
    toggleAutoMode(rig.state, rig.ui);
    rig.board.enterBootloader();
    rig.hotplugArrival();
    ASSERT_EQ(rig.state.operationState, OpProgram);

    const int opens = rig.board.opens;
    touchFile();
    rig.hotplugArrival();
    EXPECT_EQ(rig.board.opens, opens);
    EXPECT_EQ(rig.log.count("file changed"), 0);
    rig.runOperation();
    EXPECT_EQ(rig.board.flash, rig.expectedFlash());
}

TEST_F(Polling, CommandsStartOperationsOnlyWhenTheirConditionsHold) {
    struct Case {
        const char* name;
        bool boardOnline;
        bool fileReadable;
        void (*command)(LoaderState&, LoaderUi&);
        const char* logged;
        int expectedState;
    };
    const Case cases[] = {
        {"program, board and file", true, true, onProgramCommand, "Program event", OpProgram},
        {"program, no board", false, true, onProgramCommand, "Program event", OpIdle},
        {"program, unreadable file", true, false, onProgramCommand, "Program event", OpIdle},
        {"reboot, board", true, false, onRebootCommand, "Reboot event", OpReboot},
        {"reboot, no board", false, true, onRebootCommand, "Reboot event", OpIdle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SequencerRig rig(27, 102);
        if (c.fileReadable)
            rig.useFile(folder.dir(), "blink.hex");
        if (!c.boardOnline)
            rig.board.unplug();
        rig.pollTick();
        rig.log.lines.clear();
        c.command(rig.state, rig.ui);
        EXPECT_EQ(rig.state.operationState, c.expectedState);
        ASSERT_FALSE(rig.log.lines.empty());
        EXPECT_EQ(rig.log.lines.front(), c.logged);
        if (c.expectedState == OpIdle) {
            EXPECT_EQ(rig.log.lines.size(), 1u) << "a command that starts nothing only logs";
            EXPECT_TRUE(rig.ui.messageBoxes.empty());
        }
    }
}

TEST_F(Polling, AnOperationInProgressIgnoresCommandsAndTicks) {
    SequencerRig rig(28, 102);
    rig.useFile(folder.dir(), "blink.hex");
    rig.pollTick();
    onProgramCommand(rig.state, rig.ui);
    ASSERT_TRUE(onIdle(rig.state, rig.ui));
    rig.log.lines.clear();
    const size_t reports = rig.board.reports.size();

    toggleAutoMode(rig.state, rig.ui);
    onProgramCommand(rig.state, rig.ui);
    onRebootCommand(rig.state, rig.ui);
    beginOperation(rig.state, rig.ui, OpProgram);
    rig.board.unplug();
    rig.pollTick();
    EXPECT_EQ(rig.log.lines,
              (std::vector<std::string>{"Auto Button event", "Program event", "Reboot event"}));
    EXPECT_FALSE(rig.state.autoMode);
    EXPECT_EQ(rig.state.operationState, OpProgram);
    EXPECT_EQ(rig.state.offlineCount, 0u);
    EXPECT_EQ(rig.board.reports.size(), reports);
}

// A firmware that jumps straight back into the bootloader is not programmed over and over: back
// within a second of its reboot, the board switches automatic mode off and waits.
TEST_F(Polling, ABoardBackTooSoonAfterItsRebootSwitchesAutomaticModeOff) {
    struct Case {
        int backAfterMs;
        bool programmedAgain;
    };
    for (Case c : {Case{500, false}, Case{1500, true}}) {
        SCOPED_TRACE(c.backAfterMs);
        SequencerRig rig(27, 102);
        rig.useFile(folder.dir(), "blink.hex");
        rig.board.faults.backToBootloaderMs = c.backAfterMs;
        rig.pollTick();
        toggleAutoMode(rig.state, rig.ui);
        rig.runOperation();
        ASSERT_EQ(rig.board.count(SimulatedBoard::ReportKind::Reboot), 1);

        rig.clock.advance(c.backAfterMs);
        rig.pollTick();
        ASSERT_NE(rig.state.openDevice, nullptr);
        EXPECT_EQ(rig.state.operationState == OpProgram, c.programmedAgain);
        EXPECT_EQ(rig.state.autoMode, c.programmedAgain);
        EXPECT_EQ(rig.log.count("reboot too soon timer still running, oh no!"),
                  c.programmedAgain ? 0 : 1);
        if (c.programmedAgain) {
            EXPECT_TRUE(rig.ui.messageBoxes.empty());
            continue;
        }
        ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
        const MessageBoxRequest& box = rig.ui.messageBoxes[0];
        EXPECT_EQ(box.title, "Auto Mode Disabled");
        EXPECT_EQ(box.icon, MessageIcon::Warning);
        EXPECT_EQ(box.buttons, MessageButtons::Ok);
        EXPECT_EQ(box.text.rfind("Automatic mode has been disabled, because\nthe board", 0), 0u);
        EXPECT_NE(box.text.find("code that\ncode that quits"), std::string::npos);
        EXPECT_FALSE(rig.ui.controls.autoChecked);
        EXPECT_EQ(rig.ui.controls.autoToolPicture, 7);
        // The reboot's picture keeps its time; then the redraw shows the board waiting.
        EXPECT_EQ(rig.ui.picture, pictureNumberFor(RebootOk, 32256));
        rig.clock.advance(1200);
        onRedrawTimer(rig.state, rig.ui);
        EXPECT_EQ(rig.ui.picture, pictureNumberFor(BoardReady, 32256));
    }
}

// While the box is open the event loop goes on; a board that leaves meanwhile is dealt with by
// those ticks, and the rest of the step must not picture it as waiting.
TEST_F(Polling, ABoardLeavingWhileTheTooSoonBoxIsOpenIsNotPicturedAsWaiting) {
    SequencerRig rig(27, 102);
    rig.useFile(folder.dir(), "blink.hex");
    rig.board.faults.backToBootloaderMs = 300;
    rig.pollTick();
    toggleAutoMode(rig.state, rig.ui);
    rig.runOperation();
    rig.clock.advance(1300);  // the reboot's picture has had its time
    rig.ui.stopTimer(LoaderTimer::Redraw);
    rig.ui.startTimer(LoaderTimer::RebootTooSoon, 1000, true);
    rig.ui.whileBoxOpen = [&] {
        rig.board.unplug();
        rig.pollTick();
    };
    rig.pollTick();
    EXPECT_EQ(rig.state.onlineCount, 2u);
    EXPECT_EQ(rig.state.offlineCount, 1u);
    EXPECT_EQ(rig.state.openDevice, nullptr);
    EXPECT_EQ(rig.ui.picture, NoBoard);
    EXPECT_EQ(rig.state.operationState, OpIdle);
}

// A bootloader the user may not open is reported once its refusal has lasted, once per
// appearance; a refusal that udev lifts right after the node appeared is not reported at all.
TEST_F(Polling, ARefusedBootloaderIsReportedOncePerAppearance) {
    SequencerRig rig(27, 102);
    rig.board.faults.permissionDenied = true;
    rig.hotplugArrival();
    rig.hotplugArrival();
    rig.pollTick();
    EXPECT_TRUE(rig.ui.messageBoxes.empty()) << "hot-plug searches do not measure the time";
    rig.pollTick();
    ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
    const MessageBoxRequest& box = rig.ui.messageBoxes[0];
    EXPECT_EQ(box.title, PERMISSION_HINT_TITLE);
    EXPECT_EQ(box.icon, MessageIcon::Warning);
    EXPECT_NE(box.text.find("/dev/hidraw"), std::string::npos);
    EXPECT_NE(box.text.find("udev/60-kolbix.rules"), std::string::npos);
    EXPECT_NE(box.text.find("README"), std::string::npos);
    for (int tick = 0; tick < 10; ++tick)
        rig.pollTick();
    EXPECT_EQ(rig.ui.messageBoxes.size(), 1u);
    EXPECT_EQ(rig.state.openDevice, nullptr);

    rig.board.unplug();
    rig.pollTick();
    rig.board.enterBootloader();  // plugged in again: a new appearance, still refused
    for (int tick = 0; tick < 3; ++tick)
        rig.pollTick();
    EXPECT_EQ(rig.ui.messageBoxes.size(), 2u);

    rig.board.unplug();
    rig.pollTick();
    rig.board.enterBootloader();
    rig.pollTick();  // refused in the moment before udev sets the permissions
    rig.board.faults.permissionDenied = false;
    for (int tick = 0; tick < 3; ++tick)
        rig.pollTick();
    EXPECT_EQ(rig.ui.messageBoxes.size(), 2u);
    EXPECT_NE(rig.state.openDevice, nullptr);
}

// Another program (a terminal programmer) works on the board: the window leaves it alone without
// a word beyond the log, and takes it as a fresh appearance once the other lets go.
TEST_F(Polling, ABoardHeldByAnotherProgramIsLeftAloneUntilItLetsGo) {
    SequencerRig rig(27, 102);
    rig.useFile(folder.dir(), "blink.hex");
    toggleAutoMode(rig.state, rig.ui);
    rig.board.faults.heldElsewhere = true;
    const std::vector<int> pictures = rig.ui.pictureHistory;
    const int controlUpdates = rig.ui.controlUpdates;
    rig.hotplugArrival();
    for (int tick = 0; tick < 10; ++tick)
        rig.pollTick();
    ASSERT_NE(rig.state.hid.busyNode, "");
    EXPECT_EQ(rig.log.count(std::string(kolbix::platform::hidLogTag()) + "bootloader " +
                            rig.state.hid.busyNode + " is in use by another program, left alone"),
              1);
    EXPECT_EQ(rig.log.countStartingWith("Device came online"), 0);
    EXPECT_EQ(rig.state.onlineCount, 0u);
    EXPECT_EQ(rig.ui.pictureHistory, pictures);
    EXPECT_EQ(rig.ui.controlUpdates, controlUpdates);
    EXPECT_TRUE(rig.ui.messageBoxes.empty()) << "no permission box either";
    EXPECT_EQ(rig.board.opens, rig.board.closes);
    EXPECT_TRUE(rig.board.reports.empty());

    rig.board.faults.heldElsewhere = false;
    rig.pollTick();
    EXPECT_EQ(rig.log.countStartingWith("Device came online"), 1);
    EXPECT_EQ(rig.state.operationState, OpProgram);
    rig.runOperation();
    EXPECT_EQ(rig.board.flash, rig.expectedFlash());
}

// Under load udev can take longer than the ticks to run its rules for a new node; a refusal does
// not count as lasting until it has.
TEST_F(Polling, ARefusalCountsOnlyOnceUdevHasRunItsRulesForTheNode) {
    SequencerRig rig(27, 102);
    bool udevBusy = true;
    std::string askedAbout;
    rig.state.udevStillSettingUp = [&](const std::string& node) {
        askedAbout = node;
        return udevBusy;
    };
    rig.board.faults.permissionDenied = true;
    for (int tick = 0; tick < 10; ++tick)
        rig.pollTick();
    EXPECT_TRUE(rig.ui.messageBoxes.empty()) << "told while udev was still setting the node up";
    EXPECT_EQ(askedAbout.compare(0, 11, "/dev/hidraw"), 0) << askedAbout;

    udevBusy = false;  // its rules have run, and the node is still refused
    rig.pollTick();
    EXPECT_TRUE(rig.ui.messageBoxes.empty());
    rig.pollTick();
    EXPECT_EQ(rig.ui.messageBoxes.size(), 1u);
}

// The permission box runs the event loop too: the user installs the rules and replugs the board
// before pressing OK, and a tick inside the box opens and serves it. Closing the box must not
// serve the same appearance again.
TEST_F(Polling, ABoardOpenedWhileThePermissionBoxIsOpenComesOnlineOnce) {
    for (bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic mode" : "automatic mode off");
        SequencerRig rig(27, 102);
        rig.useFile(folder.dir(), "blink.hex");
        rig.state.autoMode = automatic;
        rig.board.faults.permissionDenied = true;
        rig.ui.whileBoxOpen = [&] {
            rig.board.faults.permissionDenied = false;
            rig.board.unplug();
            rig.pollTick();
            rig.board.enterBootloader();
            rig.pollTick();
        };
        rig.pollTick();
        rig.pollTick();
        ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
        EXPECT_EQ(rig.state.onlineCount, 1u);
        EXPECT_EQ(rig.log.count("Device came online, code_size = 32256"), 1);
        EXPECT_EQ(rig.log.count("file not read, an operation is running"), 0);
        ASSERT_NE(rig.state.openDevice, nullptr);
        EXPECT_EQ(rig.state.operationState, automatic ? OpProgram : OpIdle);
        if (automatic) {
            rig.runOperation();
            EXPECT_EQ(rig.board.count(SimulatedBoard::ReportKind::Reboot), 1);
        }
    }
}

// Whatever asked for it, at most one poll step waits to run; a timer tick among its causes
// counts, so a refused board is still measured while hot-plug notifications come in.
TEST_F(Polling, OneQueuedPollStepServesEveryRequestBeforeItRuns) {
    SequencerRig rig(27, 102);
    rig.board.faults.permissionDenied = true;
    for (int round = 0; round < PERMISSION_HINT_TICKS; ++round) {
        queuePollStep(rig.state, rig.ui, PollTrigger::HotplugArrival);
        queuePollStep(rig.state, rig.ui, PollTrigger::Timer);
        queuePollStep(rig.state, rig.ui, PollTrigger::HotplugArrival);
        EXPECT_EQ(rig.ui.queuedCalls.size(), 1u);
        EXPECT_EQ(rig.board.opens + int(rig.ui.messageBoxes.size()), 0) << "ran in the handler";
        rig.ui.runQueuedCalls();
    }
    EXPECT_EQ(rig.ui.messageBoxes.size(), 1u) << "the refusal was not measured by the ticks";
}

// The Open dialog runs the event loop: in automatic mode a board arrives and is programmed
// while it is open. A file chosen then waits for the end of the operation, so the board gets
// the image it was started with, and the status line never names the new file with the old
// one's figures; afterwards the file is taken as Open takes it, remembered even unreadable.
TEST_F(Polling, AFileChosenWhileABoardIsProgrammedIsTakenWhenTheOperationEnds) {
    writeTextFile(folder.file("new.hex"), hexWithBytes(0, 500));
    writeTextFile(folder.file("broken.hex"), ":10000000garbage\n");
    struct Case {
        const char* chosen;
        bool readable;
        const char* statusAfter;
    };
    const Case cases[] = {{"new.hex", true, "new.hex, 2% used"},
                          {"broken.hex", false, "broken.hex (unreadable)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        SequencerRig rig(27, 102);
        rig.board.unplug();
        rig.useFile(folder.dir(), "blink.hex");
        toggleAutoMode(rig.state, rig.ui);
        std::string oldStatus;
        std::vector<uint8_t> oldFlash;
        rig.ui.whileFileDialogOpen = [&] {
            rig.board.enterBootloader();
            rig.pollTick();
            ASSERT_EQ(rig.state.operationState, OpProgram);
            oldStatus = rig.ui.statusText;
            oldFlash = rig.expectedFlash();
            onIdle(rig.state, rig.ui);  // the first block
        };
        rig.ui.fileDialogAnswers.push_back(folder.file(c.chosen));
        onOpenCommand(rig.state, rig.ui);

        EXPECT_EQ(rig.state.file.fileName, "blink.hex");
        EXPECT_EQ(rig.ui.statusText, oldStatus);
        EXPECT_EQ(rig.log.count("file not read, an operation is running"), 0);
        EXPECT_EQ(rig.settings.values.count("file"), 0u);
        EXPECT_EQ(rig.log.count("chosen file applies when the operation has ended"), 1);
        const int flushes = rig.settings.flushCount;
        rig.runOperation();
        EXPECT_EQ(rig.board.flash, oldFlash) << "the image changed under the operation";
        EXPECT_EQ(rig.board.count(SimulatedBoard::ReportKind::Reboot), 1);

        EXPECT_EQ(rig.state.operationState, OpIdle);
        EXPECT_EQ(rig.state.file.fileDir, folder.dir());
        EXPECT_EQ(rig.state.file.fileName, c.chosen);
        EXPECT_EQ(rig.state.file.fileReadable, c.readable);
        EXPECT_EQ(rig.ui.statusText, c.statusAfter);
        if (c.readable)
            EXPECT_EQ(rig.state.image->byteCount, 500);
        EXPECT_EQ(rig.settings.values["dir"], folder.dir());
        EXPECT_EQ(rig.settings.values["file"], c.chosen);
        EXPECT_EQ(rig.settings.flushCount, flushes + 1);
        EXPECT_FALSE(rig.state.pendingFile);
    }
}

}  // namespace
}  // namespace kolbix
