#include "flash/outcome_texts.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "flash/exit_codes.h"

namespace kolbix::flash {
namespace {

OperationOutcome ended(OperationEnding ending) {
    OperationOutcome outcome;
    outcome.ending = ending;
    return outcome;
}

OperationOutcome download(DownloadFault fault) {
    OperationOutcome outcome = ended(OperationEnding::DownloadError);
    outcome.download = fault;
    return outcome;
}

OperationOutcome reboot(RebootFailure failure) {
    OperationOutcome outcome = ended(OperationEnding::RebootFailed);
    outcome.reboot = failure;
    return outcome;
}

OperationOutcome file(FileProblem problem) {
    OperationOutcome outcome = ended(OperationEnding::FileError);
    outcome.file = problem;
    return outcome;
}

FileProblem fileFault(FileFault fault) {
    FileProblem problem;
    problem.fault = fault;
    return problem;
}

TEST(OutcomeTextsTest, EveryEndingHasItsExitCodeAndText) {
    FileProblem incompatible = fileFault(FileFault::Incompatible);
    incompatible.builtFor = 32256;
    incompatible.boardCodeSize = 15872;
    FileProblem parse = fileFault(FileFault::ParseError);
    parse.line = 7;
    FileProblem gone = fileFault(FileFault::Unreadable);
    gone.systemError = ENOENT;
    FileProblem notElf = fileFault(FileFault::ElfUnusable);
    notElf.elf = ElfProblem::NotElf;
    FileProblem mismatch = fileFault(FileFault::ElfUnusable);
    mismatch.elf = ElfProblem::Mismatch;
    struct Case {
        OperationOutcome outcome;
        int exitCode;
        std::string error;
    };
    const Case cases[] = {
        {ended(OperationEnding::Programmed), EXIT_PROGRAMMED, ""},
        {ended(OperationEnding::ProgrammedAndRebooted), EXIT_PROGRAMMED, ""},
        {download(DownloadFault::BoardLost), EXIT_WRITE,
         "the board was lost in the middle of the pass"},
        {download(DownloadFault::ReportNotTaken), EXIT_WRITE, "the board did not take a block"},
        {download(DownloadFault::Stalled), EXIT_WRITE,
         "the board stopped answering in the middle of the pass"},
        {download(DownloadFault::EepromWriterNotBack), EXIT_WRITE,
         "the board did not come back from writing its EEPROM"},
        {download(DownloadFault::UpdateNotStarted), EXIT_WRITE,
         "the board did not start its bootloader update"},
        {download(DownloadFault::UpdateNotBack), EXIT_WRITE,
         "the board did not come back from its bootloader update"},
        {reboot(RebootFailure::IntoEepromWriter), EXIT_REBOOT,
         "the board did not reboot into its EEPROM writer"},
        {reboot(RebootFailure::OutOfBootloader), EXIT_REBOOT,
         "the board did not leave its bootloader after the reboot command"},
        {ended(OperationEnding::BackTooSoon), EXIT_REBOOT, BACK_TOO_SOON_TEXT},
        {file(incompatible), EXIT_FILE,
         "Error: \"fw.hex\" is not compiled for this board. Compiled for: \"Kolbix Fjord "
         "(ATMEGA32U4)\" This board "
         "is: \"Kolbix Wisp (AT90USB162)\""},
        {file(fileFault(FileFault::TooLarge)), EXIT_FILE,
         "the file contains data beyond the maximum usable address of this board: nothing was "
         "written"},
        {file(fileFault(FileFault::Empty)), EXIT_FILE,
         "the file holds no data: nothing was written"},
        {file(parse), EXIT_FILE,
         "Unable to program because the file is not readable (parse error line 7)"},
        {file(gone), EXIT_FILE,
         "Unable to program because the file is not readable (No such file or directory)"},
        {file(notElf), EXIT_FILE, "cannot use the ELF file e/fw.elf (not an ELF file)"},
        {file(mismatch), EXIT_FILE,
         "cannot use the ELF file e/fw.elf (its program differs from the HEX file's)"},
    };
    const FileNames names{"fw.hex", "d/fw.hex", "e/fw.elf"};
    for (const Case& c : cases) {
        const SessionEnding ending = endingOf(c.outcome, names);
        EXPECT_EQ(ending.exitCode, c.exitCode) << c.error;
        EXPECT_EQ(ending.error, c.error);
    }
}

TEST(OutcomeTextsTest, ReadProblems) {
    FileProblem missing = fileFault(FileFault::Unreadable);
    missing.systemError = ENOENT;
    EXPECT_EQ(readProblemText(missing), "No such file or directory");
    EXPECT_EQ(readProblemText(fileFault(FileFault::Unreadable)), "not readable");
    EXPECT_EQ(readProblemText(fileFault(FileFault::NotRegularFile)), "not a regular file");
}

TEST(OutcomeTextsTest, DialogTextsTrimmedAndJoined) {
    EXPECT_EQ(trimmedText("Error: \"a\" is not.\n\nCompiled for:  \"X\"\nThis  board\n", true),
              "Error: \"a\" is not. Compiled for: \"X\" This board");
    EXPECT_EQ(trimmedText("\n a\nb \n", false), "a\nb");
    EXPECT_EQ(trimmedText("\n \n", true), "");
}

}  // namespace
}  // namespace kolbix::flash
