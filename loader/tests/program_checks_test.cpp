// The checks before a program operation, and what the user is asked where they fail.
#include "loader/core/program_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "firmware/file_stamp.h"
#include "loader/core/commands.h"
#include "loader/core/operation.h"
#include "loader/core/polling.h"
#include "loader/tests/sequencer_rig.h"
#include "loader/tests/test_files.h"

namespace kolbix {
namespace {

// Data in the first block and one byte at `beyond`.
std::string hexWithDataBeyond(uint32_t beyond) {
    std::string low = hexWithBytes(0, 256);
    low.erase(low.size() - std::string(":00000001FF\n").size());
    return low + hexWithBytes(beyond, 1);
}

TEST(ProgramChecks, NoBoardOnlyLogs) {
    SequencerRig rig(27, 102);
    rig.board.unplug();
    beginOperation(rig.state, rig.ui, OpProgram);
    beginOperation(rig.state, rig.ui, OpReboot);
    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{
                                 "attempt to start program operation, device is not online!",
                                 "attempt to start program operation, device is not online!"}));
    EXPECT_TRUE(rig.ui.messageBoxes.empty());
    EXPECT_FALSE(rig.ui.progressShown);
}

// Read again before programming, a file that has become unreadable (being rewritten by the
// compiler, say) leaves a partial image behind; it is refused like a file that was unreadable
// from the start.
TEST(ProgramChecks, AFileUnreadableNowOrWhenReadAgainIsNotProgrammed) {
    TempDir folder;
    for (bool readableAtFirst : {false, true}) {
        SCOPED_TRACE(readableAtFirst);
        writeTextFile(folder.file("blink.hex"), hexWithBytes(0, 3000));
        SequencerRig rig(27, 102);
        rig.useFile(folder.dir(), "blink.hex");
        rig.pollTick();
        // Half written: a record cut off in the middle.
        writeTextFile(folder.file("blink.hex"), hexWithBytes(0, 3000).substr(0, 1000));
        if (!readableAtFirst)
            rig.useFile(folder.dir(), "blink.hex");
        toggleAutoMode(rig.state, rig.ui);

        EXPECT_EQ(rig.state.operationState, OpIdle);
        EXPECT_EQ(rig.log.count("attempt to start program operation, but file is not readable"), 1);
        ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
        EXPECT_EQ(rig.ui.messageBoxes[0].title, "File Error");
        EXPECT_EQ(rig.ui.messageBoxes[0].text,
                  "Unable to program because the file is not readable\n");
        EXPECT_EQ(rig.ui.messageBoxes[0].icon, MessageIcon::Error);
        EXPECT_TRUE(rig.board.reports.empty());
        EXPECT_FALSE(rig.ui.progressShown);
        EXPECT_NE(rig.state.openDevice, nullptr);
        EXPECT_TRUE(rig.state.autoMode) << "an unreadable file leaves automatic mode as it was";
    }
}

TEST(ProgramChecks, AFileBuiltForAnotherBoardIsRefusedAndAutomaticModeGoesOff) {
    SequencerRig rig(26, 102);
    rig.useFile(fixtureDir(), "avr-atmega32u4.hex");
    rig.pollTick();
    toggleAutoMode(rig.state, rig.ui);

    EXPECT_EQ(rig.log.count("Code size from .elf file = 32256"), 1);
    EXPECT_EQ(rig.log.count("Incompatible file, showing warning dialog"), 1);
    ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
    const MessageBoxRequest& box = rig.ui.messageBoxes[0];
    EXPECT_EQ(box.title, "File Compatibility Error");
    EXPECT_EQ(box.icon, MessageIcon::Error);
    EXPECT_EQ(box.buttons, MessageButtons::Ok);
    EXPECT_TRUE(box.centreOnParent);
    EXPECT_EQ(box.text.rfind("Error: \"avr-atmega32u4.hex\" is not compiled for this board.\n\n"
                             "Compiled for:  \"Kolbix Fjord (ATMEGA32U4)\"\n"
                             "This board is:  \"Kolbix Grove (AT90USB646)\"\n\n",
                             0),
              0u);
    EXPECT_NE(box.text.find("Tools -> Boards menu."), std::string::npos);
    EXPECT_FALSE(rig.state.autoMode);
    EXPECT_FALSE(rig.ui.controls.autoChecked);
    EXPECT_EQ(rig.state.operationState, OpIdle);
    EXPECT_TRUE(rig.board.reports.empty());
}

// OK programs the blocks the chip has and drops the rest; Cancel starts nothing and leaves
// automatic mode on.
TEST(ProgramChecks, DataBeyondTheChipAsksTheUser) {
    TempDir folder;
    writeTextFile(folder.file("big.hex"), hexWithDataBeyond(0x7E00));
    for (MessageAnswer answer : {MessageAnswer::Cancel, MessageAnswer::Ok}) {
        SequencerRig rig(27, 102);
        rig.useFile(folder.dir(), "big.hex");
        rig.pollTick();
        EXPECT_EQ(rig.ui.statusText, "big.hex (too large!)") << "measured on this board";
        rig.ui.messageAnswers.push_back(answer);
        toggleAutoMode(rig.state, rig.ui);

        EXPECT_EQ(rig.log.count("file contains data beyond chip capacity"), 1);
        ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
        EXPECT_EQ(rig.ui.messageBoxes[0].title, "File Too Large");
        EXPECT_EQ(rig.ui.messageBoxes[0].buttons, MessageButtons::OkCancel);
        EXPECT_EQ(rig.ui.messageBoxes[0].icon, MessageIcon::Question);
        EXPECT_TRUE(rig.state.autoMode);
        if (answer == MessageAnswer::Cancel) {
            EXPECT_EQ(rig.state.operationState, OpIdle);
            EXPECT_TRUE(rig.board.reports.empty());
            continue;
        }
        EXPECT_EQ(rig.log.count("user accepted file too large!"), 1);
        rig.runOperation();
        EXPECT_EQ(rig.board.blockAddresses(), (std::vector<uint32_t>{0, 128}));
        EXPECT_EQ(rig.board.count(SimulatedBoard::ReportKind::Bad), 0);
        EXPECT_EQ(rig.board.mode(), SimulatedBoard::Mode::Program);
    }
}

// The box runs the event loop: what was checked may change before the user answers. Then the
// start does not go ahead, whatever the answer, whether the box came from the Program command
// or from the poll step that found the board in automatic mode (the ticks in the box must come
// then too, although the box was opened on behalf of a tick).
TEST(ProgramChecks, NothingStartsWhenTheBoardOrFileChangedWhileTheBoxWasOpen) {
    TempDir folder;
    struct Case {
        const char* name;
        void (*meanwhile)(SequencerRig&, TempDir&);
        bool newAppearance;  // in automatic mode, served by a box of its own inside this one
    };
    const Case cases[] = {
        {"board left",
         [](SequencerRig& rig, TempDir&) {
             rig.board.unplug();
             rig.pollTick();
         },
         false},
        {"board replaced",
         [](SequencerRig& rig, TempDir&) {
             rig.board.unplug();
             rig.pollTick();
             rig.board.enterBootloader();
             rig.pollTick();
         },
         true},
        {"file changed on disk",
         [](SequencerRig& rig, TempDir& dir) {
             writeTextFile(dir.file("big.hex"), hexWithBytes(0, 100));
             utimbuf later{2000000000, 2000000000};
             utime(dir.file("big.hex").c_str(), &later);
             rig.pollTick();
         },
         false},
        {"operation started meanwhile",
         [](SequencerRig& rig, TempDir&) { rig.state.operationState = OpReboot; }, false},
    };
    for (bool automatic : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (automatic ? ", opened by a poll tick" : ", opened by Program"));
            writeTextFile(folder.file("big.hex"), hexWithDataBeyond(0x7E00));
            SequencerRig rig(27, 102);
            rig.useFile(folder.dir(), "big.hex");
            rig.state.autoMode = automatic;
            if (!automatic)
                rig.pollTick();
            rig.ui.whileBoxOpen = [&rig, &folder, &c] { c.meanwhile(rig, folder); };
            if (automatic)
                rig.pollTick();
            else
                onProgramCommand(rig.state, rig.ui);
            const int boxes = automatic && c.newAppearance ? 2 : 1;
            ASSERT_EQ(rig.ui.messageBoxes.size(), size_t(boxes));
            for (const MessageBoxRequest& box : rig.ui.messageBoxes)
                EXPECT_EQ(box.title, "File Too Large");
            EXPECT_EQ(rig.log.count("user accepted file too large!"), boxes);
            EXPECT_EQ(rig.log.count("operation not started: the board or the file changed "
                                    "while the dialog was open"),
                      1);
            // The new board is programmed once the user has said yes for it.
            EXPECT_EQ(rig.log.count("begin operation"), boxes - 1);
            EXPECT_EQ(rig.log.count("program: write error"), 0);
            EXPECT_TRUE(rig.board.reports.empty());
            EXPECT_EQ(rig.ui.progressShown, boxes == 2);
            EXPECT_EQ(rig.state.autoMode, automatic) << "nothing failed: the mode stays";
        }
    }
}

// Only kinds 1 and 2 are operations.
TEST(ProgramChecks, NoOtherKindStartsAnOperation) {
    SequencerRig rig(27, 102);
    rig.pollTick();
    for (int kind : {0, 3, 4, 5, 6, 7, 8, -1}) {
        beginOperation(rig.state, rig.ui, kind);
        EXPECT_EQ(rig.state.operationState, OpIdle) << kind;
    }
}

// Where file times are coarse (vfat keeps 2 s, and its change time is its modification time),
// a file rewritten with the same size soon after a read keeps its whole stamp. The board must
// get what the file holds when the operation begins, whether the Program command or a board
// arriving in automatic mode begins it.
TEST(ProgramChecks, TheBoardGetsTheFileAsItIsWhenTheOperationBegins) {
    for (bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic mode" : "Program command");
        TempDir folder;
        const std::string path = folder.file("fw.hex");
        writeTextFile(path, hexWithBytes(0, 256));
        SequencerRig rig(27, 102);
        rig.useFile(folder.dir(), "fw.hex");
        rig.pollTick();
        if (automatic) {
            rig.board.unplug();
            rig.pollTick();
        }
        // The same size, the data 256 bytes further on, and the stamp of the last read.
        writeTextFile(path, hexWithBytes(0x100, 256));
        FileStamp rewritten;
        ASSERT_TRUE(stampOfPath(path, &rewritten));
        ASSERT_EQ(rig.state.file.lastRead.image, rig.state.image.get());
        rig.state.file.lastRead.stamp = rewritten;
        rig.state.file.lastRead.settled = true;
        if (automatic) {
            rig.state.autoMode = true;
            rig.board.enterBootloader();
            rig.pollTick();
        } else {
            onProgramCommand(rig.state, rig.ui);
        }
        ASSERT_NE(rig.state.operationState, OpIdle);
        rig.runOperation();
        EXPECT_EQ(rig.board.blockAddresses(), (std::vector<uint32_t>{0x100, 0x180}));
        EXPECT_EQ(rig.board.flash[0x101], 0x01);
        EXPECT_EQ(rig.board.flash[0x1FE], 0xFE);
    }
}

}  // namespace
}  // namespace kolbix
