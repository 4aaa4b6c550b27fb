#include "flash/outcome_texts.h"

#include <cstring>

#include "board/board_catalogue.h"
#include "flash/exit_codes.h"

namespace kolbix::flash {

namespace {

std::string downloadErrorText(DownloadFault fault) {
    switch (fault) {
        case DownloadFault::BoardLost:
            return "the board was lost in the middle of the pass";
        case DownloadFault::Stalled:
            return "the board stopped answering in the middle of the pass";
        case DownloadFault::EepromWriterNotBack:
            return "the board did not come back from writing its EEPROM";
        case DownloadFault::UpdateNotStarted:
            return "the board did not start its bootloader update";
        case DownloadFault::UpdateNotBack:
            return "the board did not come back from its bootloader update";
        default:
            return "the board did not take a block";
    }
}

std::string rebootFailureText(RebootFailure failure) {
    return failure == RebootFailure::IntoEepromWriter
               ? "the board did not reboot into its EEPROM writer"
               : "the board did not leave its bootloader after the reboot command";
}

std::string incompatibleText(const FileProblem& problem, const FileNames& files) {
    return "Error: \"" + files.hexName + "\" is not compiled for this board. Compiled for: \"" +
           boardName(problem.builtFor) + "\" This board is: \"" + boardName(problem.boardCodeSize) +
           "\"";
}

std::string fileErrorText(const FileProblem& problem, const FileNames& files) {
    switch (problem.fault) {
        case FileFault::Incompatible:
            return incompatibleText(problem, files);
        case FileFault::TooLarge:
            return "the file contains data beyond the maximum usable address of this board: "
                   "nothing was written";
        case FileFault::Empty:
            return EMPTY_FILE_TEXT;
        case FileFault::ElfUnusable:
            return elfFileText(problem, files.elfPath);
        default:
            // The file was readable when the run began and is not any more.
            return "Unable to program because the file is not readable (" +
                   readProblemText(problem) + ")";
    }
}

}  // namespace

SessionEnding endingOf(const OperationOutcome& outcome, const FileNames& files) {
    switch (outcome.ending) {
        case OperationEnding::Programmed:
        case OperationEnding::ProgrammedAndRebooted:
            return {EXIT_PROGRAMMED, ""};
        case OperationEnding::RebootFailed:
            return {EXIT_REBOOT, rebootFailureText(outcome.reboot)};
        case OperationEnding::DownloadError:
            return {EXIT_WRITE, downloadErrorText(outcome.download)};
        case OperationEnding::FileError:
            return {EXIT_FILE, fileErrorText(outcome.file, files)};
        case OperationEnding::BackTooSoon:
            return {EXIT_REBOOT, BACK_TOO_SOON_TEXT};
    }
    return {EXIT_WRITE, downloadErrorText(outcome.download)};
}

std::string readProblemText(const FileProblem& problem) {
    switch (problem.fault) {
        case FileFault::ParseError:
            return "parse error line " + std::to_string(problem.line);
        case FileFault::NotRegularFile:
            return "not a regular file";
        default:
            return problem.systemError != 0 ? std::strerror(problem.systemError) : "not readable";
    }
}

std::string elfFileText(const FileProblem& problem, const std::string& elfPath) {
    const char* verb = problem.elf == ElfProblem::Unreadable ? "read" : "use";
    return std::string("cannot ") + verb + " the ELF file " + elfPath + " (" +
           elfProblemText(problem) + ")";
}

std::string elfProblemText(const FileProblem& problem) {
    switch (problem.elf) {
        case ElfProblem::NotElf:
            return "not an ELF file";
        case ElfProblem::UnknownChip:
            return "it names no chip this loader knows";
        case ElfProblem::Mismatch:
            return "its program differs from the HEX file's";
        default:
            return problem.systemError != 0 ? std::strerror(problem.systemError)
                                            : "not a readable regular file";
    }
}

std::string trimmedText(const std::string& text, bool oneLine) {
    const size_t first = text.find_first_not_of(" \n");
    if (first == std::string::npos)
        return "";
    const std::string trimmed = text.substr(first, text.find_last_not_of(" \n") - first + 1);
    if (!oneLine)
        return trimmed;
    std::string line;
    bool space = false;
    for (const char c : trimmed) {
        if (c == '\n' || c == ' ') {
            space = true;
            continue;
        }
        if (space && !line.empty())
            line += ' ';
        space = false;
        line += c;
    }
    return line;
}

}  // namespace kolbix::flash
