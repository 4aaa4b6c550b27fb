// Program and reboot operations from start to end against a simulated board: what the board
// holds afterwards, the states the operation went through, and what the user sees.
#include "loader/core/operation.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "board/board_catalogue.h"
#include "loader/core/commands.h"
#include "loader/core/picture_kind.h"
#include "loader/core/picture_rules.h"
#include "loader/core/polling.h"
#include "loader/tests/sequencer_rig.h"
#include "loader/tests/test_files.h"

namespace kolbix {
namespace {

using Kind = SimulatedBoard::ReportKind;
using Mode = SimulatedBoard::Mode;

std::vector<uint8_t> readBinary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FixtureCase {
    uint32_t model;
    const char* fixture;
    bool avr;  // the AVR fixtures carry EEPROM data
};

const FixtureCase FIXTURES[] = {
    {25, "avr-at90usb162", true},  {26, "avr-at90usb646", true}, {27, "avr-atmega32u4", true},
    {28, "avr-at90usb1286", true}, {29, "arm-mk20dx128", false}, {30, "arm-mk20dx256", false},
    {31, "arm-arm512k", false},    {32, "arm-mkl26z64", false},  {33, "arm-mk20dx256", false},
};

void PrintTo(const FixtureCase& c, std::ostream* out) {
    *out << "model " << c.model << ", " << c.fixture;
}

class EveryModel : public ::testing::TestWithParam<FixtureCase> {};

// The heart of it: a board entering its bootloader in automatic mode ends up holding exactly the
// file's bytes, written once each in ascending order, with its EEPROM filled first on the AVR
// chips, and is rebooted into the new program.
TEST_P(EveryModel, AutomaticModeProgramsTheRealFirmwareAndReboots) {
    const FixtureCase& c = GetParam();
    SequencerRig rig(c.model, 102);
    rig.board.unplug();
    rig.useFile(fixtureDir(), std::string(c.fixture) + ".hex");
    ASSERT_TRUE(rig.state.file.fileReadable);
    toggleAutoMode(rig.state, rig.ui);

    rig.board.enterBootloader();
    rig.pollTick();
    ASSERT_EQ(rig.state.operationState, OpProgram);
    EXPECT_TRUE(rig.ui.progressShown);
    rig.runOperation();

    EXPECT_EQ(rig.board.flash, rig.expectedFlash());
    std::vector<uint32_t> written = rig.board.blockAddresses();
    if (c.avr) {
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.front(), 0u) << "the EEPROM writer goes first";
        written.erase(written.begin());
        std::vector<uint8_t> eepromData = readBinary(fixtureDir() + c.fixture + ".eeprom.bin");
        ASSERT_FALSE(eepromData.empty());
        EXPECT_TRUE(std::equal(eepromData.begin(), eepromData.end(), rig.board.eeprom.begin()));
        EXPECT_EQ(rig.board.eepromWriterRuns, 1);
        EXPECT_EQ(rig.statesSeen,
                  (std::vector<int>{OpProgram, OpEepromReboot, OpEepromWait, OpProgram, OpReboot}));
    } else {
        EXPECT_EQ(rig.statesSeen, (std::vector<int>{OpProgram, OpReboot}));
    }
    EXPECT_EQ(written, rig.expectedBlockAddresses());
    EXPECT_EQ(rig.board.count(Kind::Bad), 0);
    EXPECT_EQ(rig.board.count(Kind::Reboot), c.avr ? 2 : 1);
    EXPECT_EQ(rig.board.mode(), Mode::Program);

    EXPECT_EQ(rig.state.operationState, OpIdle);
    EXPECT_EQ(rig.state.openDevice, nullptr);
    EXPECT_TRUE(rig.state.autoMode);
    EXPECT_FALSE(rig.ui.progressShown);
    EXPECT_EQ(rig.ui.picture, pictureNumberFor(RebootOk, rig.board.codeSize()));
    EXPECT_TRUE(rig.ui.isTimerRunning(LoaderTimer::RebootTooSoon));
    EXPECT_EQ(rig.ui.timers[LoaderTimer::RebootTooSoon].milliseconds, 1000);
    EXPECT_EQ(rig.ui.timers[LoaderTimer::Redraw].milliseconds, 1200);
    EXPECT_EQ(rig.ui.gaugeRange, static_cast<int>(rig.expectedBlockAddresses().size()));
    EXPECT_EQ(rig.ui.gauge, rig.ui.gaugeRange);
    EXPECT_EQ(rig.board.opens, rig.board.closes) << "every device opened is closed";
    EXPECT_EQ(rig.log.count("begin operation"), 1);
    EXPECT_EQ(rig.log.count("offline, waited 0"), c.avr ? 2 : 1);
}

// Without automatic mode the board keeps the new firmware in its bootloader until the user
// reboots it; the Reboot command then runs the reboot state alone.
TEST_P(EveryModel, ProgramCommandLeavesTheBoardWaitingUntilReboot) {
    const FixtureCase& c = GetParam();
    SequencerRig rig(c.model, 102);
    rig.useFile(fixtureDir(), std::string(c.fixture) + ".hex");
    rig.pollTick();
    ASSERT_NE(rig.state.openDevice, nullptr);

    onProgramCommand(rig.state, rig.ui);
    rig.runOperation();
    EXPECT_EQ(rig.board.flash, rig.expectedFlash());
    EXPECT_EQ(rig.board.count(Kind::Reboot), c.avr ? 1 : 0) << "only the EEPROM writer's";
    EXPECT_EQ(rig.board.mode(), Mode::Bootloader);
    EXPECT_NE(rig.state.openDevice, nullptr);
    EXPECT_EQ(rig.ui.picture, pictureNumberFor(DownloadComplete, rig.board.codeSize()));
    EXPECT_EQ(rig.ui.timers[LoaderTimer::Redraw].milliseconds, 1500);
    EXPECT_FALSE(rig.ui.progressShown);

    rig.log.lines.clear();
    onRebootCommand(rig.state, rig.ui);
    EXPECT_FALSE(rig.ui.progressShown) << "a reboot shows no progress dialog";
    rig.runOperation();
    EXPECT_EQ(rig.board.mode(), Mode::Program);
    EXPECT_EQ(rig.state.openDevice, nullptr);
    EXPECT_EQ(rig.log.lines, (std::vector<std::string>{
                                 "Reboot event", "begin operation", "sending reboot",
                                 "begin wait_until_offline", "offline, waited 0", "end operation",
                                 "redraw timer set, image 14 to show for 1200 ms"}));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryModel, ::testing::ValuesIn(FIXTURES),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                             return "model" + std::to_string(info.param.model);
                         });

TEST(Operation, LogsEachStepOfAPassAsTheEndToEndTestsReadThem) {
    TempDir folder;
    writeTextFile(folder.file("blink.hex"), hexWithBytes(0x100, 0x180));  // blocks 2, 3, 4
    SequencerRig rig(27, 102);
    rig.useFile(folder.dir(), "blink.hex");
    rig.pollTick();
    toggleAutoMode(rig.state, rig.ui);
    rig.runOperation();
    std::vector<std::string> expected = {
        "Auto Button event",
        "Auto mode: enabled",
        "File \"blink.hex\". 384 bytes, 1% used",
        "Code size from .elf file = 0",
        "begin operation",
        "flash, block=2, bs=128, auto=1",
        "flash, block=3, bs=128, auto=1",
        "flash, block=4, bs=128, auto=1",
        "sending reboot",
        "begin wait_until_offline",
        "offline, waited 0",
        "end operation",
        "redraw timer set, image 14 to show for 1200 ms",
    };
    std::vector<std::string> tail(rig.log.lines.end() - long(expected.size()), rig.log.lines.end());
    EXPECT_EQ(tail, expected);
    // The file's data begins at block 2: the erase is over once that block is in.
    EXPECT_EQ(rig.ui.progressMessages, (std::vector<std::string>{"Erasing...", "Programming"}));
}

TEST(Operation, AnEmptyFileWritesOneErasedBlockAndReboots) {
    TempDir folder;
    writeTextFile(folder.file("empty.hex"), ":00000001FF\n");
    SequencerRig rig(26, 102);
    rig.useFile(folder.dir(), "empty.hex");
    ASSERT_TRUE(rig.state.file.fileReadable);
    rig.pollTick();
    toggleAutoMode(rig.state, rig.ui);
    rig.runOperation();
    EXPECT_EQ(rig.board.blockAddresses(), std::vector<uint32_t>{0});
    EXPECT_EQ(rig.board.flash, std::vector<uint8_t>(64512, 0xFF));
    EXPECT_EQ(rig.board.mode(), Mode::Program);
    EXPECT_EQ(rig.ui.gaugeRange, 1);
}

// An ARM bootloader that refuses reports while it erases takes them once it is done; an AVR one
// is offered each report once.
TEST(Operation, ArmBoardsAreOfferedARefusedBlockAgainAvrBoardsAreNot) {
    TempDir folder;
    writeTextFile(folder.file("blink.hex"), hexWithBytes(0, 3000));
    struct Case {
        uint32_t model;
        bool programmed;
    };
    for (Case c : {Case{30, true}, Case{26, false}}) {
        SequencerRig rig(c.model, 102);
        rig.useFile(folder.dir(), "blink.hex");
        rig.pollTick();
        rig.board.faults.busyReports = 20;  // 300 ms of erasing
        onProgramCommand(rig.state, rig.ui);
        rig.runOperation();
        EXPECT_EQ(rig.board.flash == rig.expectedFlash(), c.programmed) << c.model;
        EXPECT_EQ(rig.log.count("program: write error"), c.programmed ? 0 : 1) << c.model;
    }
}

// A pending EEPROM writer image is AVR machine code: an ARM board rebooted into it would crash
// and never come back. It is dropped with a log line and the flash pass goes on.
TEST(Operation, NoEepromWriterImageGoesToAnArmBoard) {
    SequencerRig rig(30, 102);
    rig.useFile(fixtureDir(), "arm-mk20dx256.hex");
    rig.pollTick();
    toggleAutoMode(rig.state, rig.ui);
    ASSERT_EQ(rig.state.operationState, OpProgram);
    // What the cross-check leaves for an ARM ELF file with an ".eeprom" section.
    EepromWriterImage& eeprom = rig.state.eeprom;
    std::copy(std::begin(EEPROM_WRITER_PROGRAM), std::end(EEPROM_WRITER_PROGRAM),
              eeprom.eepromImage);
    eeprom.eepromImage[52] = 0x00;
    eeprom.eepromImage[53] = 0x1F;
    eeprom.eepromImage[54] = 1;
    eeprom.eepromImage[55] = 0;
    eeprom.eepromImage[56] = 0x42;
    eeprom.eepromImageLength = 57;
    eeprom.eepromWritePos = 0;

    rig.runOperation();
    EXPECT_EQ(
        rig.log.count("eeprom data not written: the EEPROM writer cannot run on an ARM board"), 1);
    EXPECT_EQ(rig.log.countStartingWith("eeprom, block="), 0);
    EXPECT_EQ(rig.state.eeprom.eepromImageLength, 0);
    EXPECT_EQ(rig.board.crashes, 0);
    EXPECT_EQ(rig.board.flash, rig.expectedFlash());
    EXPECT_EQ(rig.statesSeen, (std::vector<int>{OpProgram, OpReboot}));
    EXPECT_EQ(rig.board.mode(), Mode::Program);
}

// An older ARM bootloader is updated first: the updater's blocks, its start, the wait with the
// gauge rising, then the normal flash pass on the new bootloader.
TEST(Operation, OlderArmBootloadersAreUpdatedBeforeTheFlashPass) {
    struct Case {
        uint32_t model;
        const char* fixture;
        int updaterReports;
    };
    for (Case c : {Case{29, "arm-mk20dx128", 19}, Case{32, "arm-mkl26z64", 64}}) {
        SCOPED_TRACE(c.model);
        SequencerRig rig(c.model, 101);
        rig.useFile(fixtureDir(), std::string(c.fixture) + ".hex");
        rig.pollTick();
        toggleAutoMode(rig.state, rig.ui);
        rig.runOperation();

        EXPECT_EQ(rig.statesSeen, (std::vector<int>{OpProgram, OpUpdateWrite, OpUpdateStart,
                                                    OpUpdateWait, OpProgram, OpReboot}));
        EXPECT_EQ(rig.log.count("Bootloader upgrade: 1.01 -> 1.02"), 1);
        EXPECT_EQ(rig.board.count(Kind::UpdaterStart), 1);
        std::vector<uint32_t> written = rig.board.blockAddresses();
        ASSERT_GT(written.size(), size_t(c.updaterReports));
        std::vector<uint32_t> flashPass(written.begin() + c.updaterReports, written.end());
        EXPECT_EQ(flashPass, rig.expectedBlockAddresses());
        EXPECT_EQ(rig.board.flash, rig.expectedFlash()) << "the updater is written over";
        EXPECT_EQ(rig.board.version(), 102);
        // Back 500 ms after the start: five attempts of 100 ms.
        EXPECT_EQ(rig.log.count("Bootloader update: 0% of estimated 8 seconds"), 1);
        EXPECT_EQ(rig.log.count("Bootloader update: 6% of estimated 8 seconds"), 1);
        EXPECT_EQ(rig.log.count("Bootloader update finished, 0.5 seconds"), 1);
        EXPECT_EQ(rig.log.count("Board is: " + std::string(boardName(rig.board.codeSize())) +
                                ", version 1.02"),
                  1);
        EXPECT_EQ(rig.state.updateHoldOff, 0);
        std::vector<std::string> messages = rig.ui.progressMessages;
        messages.erase(std::unique(messages.begin(), messages.end()), messages.end());
        EXPECT_EQ(messages, (std::vector<std::string>{"Erasing...", "Bootloader Update",
                                                      "Erasing...", "Programming"}));
        EXPECT_EQ(rig.board.mode(), Mode::Program);
    }
}

// After a failed update, program operations go on with the old bootloader until as many
// reboots as the hold-off have passed; then the update is tried again.
TEST(Operation, AHoldOffDefersTheUpdateForThatManyReboots) {
    SequencerRig rig(29, 101);
    rig.useFile(fixtureDir(), "arm-mk20dx128.hex");
    rig.board.faults.backToBootloaderMs = 1500;  // the board's program jumps back, slowly
    rig.state.updateHoldOff = 2;
    rig.pollTick();
    toggleAutoMode(rig.state, rig.ui);
    for (int32_t holdOffAfter : {1, 0}) {
        rig.runOperation();
        EXPECT_EQ(rig.board.count(Kind::UpdaterStart), 0);
        EXPECT_EQ(rig.state.updateHoldOff, holdOffAfter);
        rig.clock.advance(1500);
        rig.pollTick();  // back in the bootloader: programmed again
        ASSERT_EQ(rig.state.operationState, OpProgram);
    }
    rig.runOperation();
    EXPECT_EQ(rig.board.count(Kind::UpdaterStart), 1);
    EXPECT_EQ(rig.board.version(), 102);
}

// A file changed on disk while an operation runs is not read until it has ended: the board gets
// the bytes that were checked, and the next poll tick reads the new file.
TEST(Operation, AFileChangedDuringAnOperationIsReadOnlyAfterIt) {
    TempDir folder;
    writeTextFile(folder.file("blink.hex"), hexWithBytes(0, 2048));
    SequencerRig rig(26, 102);
    rig.useFile(folder.dir(), "blink.hex");
    rig.pollTick();
    onProgramCommand(rig.state, rig.ui);
    const std::vector<uint8_t> checkedFlash = rig.expectedFlash();
    ASSERT_TRUE(onIdle(rig.state, rig.ui));

    writeTextFile(folder.file("blink.hex"), hexWithBytes(0x4000, 100));
    utimbuf later{2000000000, 2000000000};
    utime(folder.file("blink.hex").c_str(), &later);
    const int opensBefore = rig.board.opens;
    while (onIdle(rig.state, rig.ui))
        rig.pollTick();  // ticks keep coming while the operation runs
    EXPECT_EQ(rig.log.count("file changed"), 0);
    EXPECT_EQ(rig.board.opens, opensBefore) << "no device search either";
    EXPECT_EQ(rig.board.flash, checkedFlash);

    rig.pollTick();
    EXPECT_EQ(rig.log.count("file changed"), 1);
    EXPECT_EQ(rig.log.count("File \"blink.hex\". 100 bytes, 0% used"), 1);
}

TEST(Operation, IdleEventsWithoutAnOperationDoNothing) {
    SequencerRig rig(27, 102);
    for (int state : {0, 8, 42, -1}) {
        rig.state.operationState = state;
        EXPECT_FALSE(onIdle(rig.state, rig.ui));
        EXPECT_EQ(rig.state.operationState, state);
    }
    EXPECT_TRUE(rig.board.reports.empty());
    EXPECT_TRUE(rig.log.lines.empty());
}

}  // namespace
}  // namespace kolbix
