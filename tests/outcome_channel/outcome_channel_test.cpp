// kolbix_flash's exit code for each way a run on a simulated board ends, taken the way the
// session takes it: from the values of the core's outcome channel. The window's words reach
// the recording UI below and are reworded there on purpose; nothing the session says follows
// them.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <vector>

#include "flash/exit_codes.h"
#include "flash/outcome_texts.h"
#include "loader/core/commands.h"
#include "loader/core/operation.h"
#include "loader/tests/sequencer_rig.h"
#include "loader/tests/test_files.h"

namespace kolbix::flash {
namespace {

using Faults = SimulatedBoard::Faults;

class OutcomeRecorder : public OutcomeListener {
  public:
    void operationBegan(OperationKind, int64_t bytes) override { began.push_back(bytes); }
    void stageBegan(OperationStage stage) override { stages.push_back(stage); }
    void operationEnded(const OperationOutcome& outcome) override { endings.push_back(outcome); }
    std::vector<int64_t> began;
    std::vector<OperationStage> stages;
    std::vector<OperationOutcome> endings;
};

struct Row {
    const char* name;
    uint32_t model;
    int32_t version;
    const char* fixture;  // real firmware with its ELF file; null for a plain 3000-byte file
    void (*fault)(Faults&);
    OperationEnding ending;
    int exitCode;
    std::string error;  // its beginning
};

const Row ROWS[] = {
    {"programmed and rebooted", 27, 102, nullptr, [](Faults&) {},
     OperationEnding::ProgrammedAndRebooted, EXIT_PROGRAMMED, ""},
    {"block refused", 27, 102, nullptr, [](Faults& f) { f.stallReport = 3; },
     OperationEnding::DownloadError, EXIT_WRITE, "the board did not take a block"},
    {"board gone at block 3 of an AVR pass", 27, 102, nullptr,
     [](Faults& f) { f.vanishAtReport = 3; }, OperationEnding::DownloadError, EXIT_WRITE,
     "the board was lost in the middle of the pass"},
    {"board gone at block 3 of an ARM pass", 30, 102, nullptr,
     [](Faults& f) { f.vanishAtReport = 3; }, OperationEnding::DownloadError, EXIT_WRITE,
     "the board was lost in the middle of the pass"},
    {"reboot ignored", 27, 102, nullptr, [](Faults& f) { f.ignoreReboot = true; },
     OperationEnding::RebootFailed, EXIT_REBOOT,
     "the board did not leave its bootloader after the reboot command"},
    {"reboot into the EEPROM writer ignored", 27, 102, "avr-atmega32u4",
     [](Faults& f) { f.ignoreReboot = true; }, OperationEnding::RebootFailed, EXIT_REBOOT,
     "the board did not reboot into its EEPROM writer"},
    {"no return from the EEPROM writer", 26, 102, "avr-at90usb646",
     [](Faults& f) { f.writerHang = true; }, OperationEnding::DownloadError, EXIT_WRITE,
     "the board did not come back from writing its EEPROM"},
    {"board stays after the start-updater command", 32, 101, "arm-mkl26z64",
     [](Faults& f) { f.staysOnlineTests = 60; }, OperationEnding::DownloadError, EXIT_WRITE,
     "the board did not start its bootloader update"},
    {"no return from the updater", 29, 101, "arm-mk20dx128",
     [](Faults& f) { f.updaterHang = true; }, OperationEnding::DownloadError, EXIT_WRITE,
     "the board did not come back from its bootloader update"},
    {"built for another board", 25, 102, "avr-atmega32u4", [](Faults&) {},
     OperationEnding::FileError, EXIT_FILE,
     "Error: \"avr-atmega32u4.hex\" is not compiled for this board. Compiled for: \"Kolbix "
     "Fjord (ATMEGA32U4)\""},
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// What a window of other words and pictures would show: the session must not care.
void rewordEverything(RecordingUi& ui) {
    for (MessageBoxRequest& box : ui.messageBoxes) {
        box.title = "Something Else";
        box.text = "other words";
    }
    for (std::string& message : ui.progressMessages)
        message = "...";
    ui.picture = 99;
}

class EndingOfARun : public ::testing::TestWithParam<Row> {};

TEST_P(EndingOfARun, FollowsFromTheCoresOutcome) {
    const Row& row = GetParam();
    TempDir folder;
    writeTextFile(folder.file("blink.hex"), hexWithBytes(0, 3000));
    SequencerRig rig(row.model, row.version);
    OutcomeRecorder outcomes;
    rig.state.outcomes = &outcomes;
    if (row.fixture)
        rig.useFile(fixtureDir(), std::string(row.fixture) + ".hex");
    else
        rig.useFile(folder.dir(), "blink.hex");
    rig.pollTick();
    row.fault(rig.board.faults);
    toggleAutoMode(rig.state, rig.ui);
    rig.runOperation();
    rewordEverything(rig.ui);

    ASSERT_EQ(outcomes.endings.size(), 1u);
    EXPECT_EQ(outcomes.endings[0].ending, row.ending);
    const SessionEnding ending = endingOf(outcomes.endings[0], {rig.state.file.fileName, "", ""});
    EXPECT_EQ(ending.exitCode, row.exitCode);
    EXPECT_EQ(ending.error.substr(0, row.error.size()), row.error);
    EXPECT_EQ(ending.error.empty(), row.error.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, EndingOfARun, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 if (isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             }
                             return name;
                         });

// The byte count is the pass's, taken when it began: a file rewritten during the pass changes
// the image only once the operation has ended.
TEST(OutcomeChannel, TheStagesOfAPassAndItsBytesInOrder) {
    TempDir folder;
    writeTextFile(folder.file("blink.hex"), hexWithBytes(0, 3000));
    SequencerRig rig(26, 102);
    OutcomeRecorder outcomes;
    rig.state.outcomes = &outcomes;
    rig.useFile(fixtureDir(), "avr-at90usb646.hex");
    rig.pollTick();
    toggleAutoMode(rig.state, rig.ui);
    rig.runOperation();
    ASSERT_EQ(outcomes.began.size(), 1u);
    EXPECT_EQ(outcomes.began[0], rig.state.file.byteCount);
    // The dialog says "Erasing..." from the start, before the EEPROM writer's blocks.
    const std::vector<OperationStage> stages = {OperationStage::Erase, OperationStage::Eeprom,
                                                OperationStage::Flash, OperationStage::Flash,
                                                OperationStage::Reboot};
    EXPECT_EQ(outcomes.stages, stages);
}

// The rule of the window stands (an empty image writes block 0 alone); a front end that asks
// for it gets the empty file refused instead, before anything is written.
TEST(OutcomeChannel, AnEmptyFileIsRefusedOnlyWhenAsked) {
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "the window's rule");
        TempDir folder;
        writeTextFile(folder.file("empty.hex"), ":00000001FF\n");
        SequencerRig rig(27, 102);
        OutcomeRecorder outcomes;
        rig.state.outcomes = &outcomes;
        rig.state.refuseEmptyFile = refuse;
        rig.useFile(folder.dir(), "empty.hex");
        rig.pollTick();
        onProgramCommand(rig.state, rig.ui);
        rig.runOperation();
        ASSERT_EQ(outcomes.endings.size(), 1u);
        EXPECT_EQ(outcomes.endings[0].ending,
                  refuse ? OperationEnding::FileError : OperationEnding::Programmed);
        EXPECT_EQ(outcomes.endings[0].file.fault, refuse ? FileFault::Empty : FileFault::None);
        EXPECT_EQ(rig.board.reports.size(), refuse ? 0u : 1u);
    }
}

}  // namespace
}  // namespace kolbix::flash
