#pragma once
// What kolbix_flash says and which exit code it gives for each way an operation of the loader's
// logic ends. Taken from the core's values only: the window's texts, box titles and pictures
// may change without changing a word or a code here.
#include <string>

#include "loader/core/operation_outcome.h"

namespace kolbix::flash {

struct SessionEnding {
    int exitCode = 0;
    std::string error;  // empty when programmed
};

// The names the texts use: the firmware file's name and the ELF file's path as given.
struct FileNames {
    std::string hexName;
    std::string hexPath;
    std::string elfPath;
};

SessionEnding endingOf(const OperationOutcome& outcome, const FileNames& files);

// Why the firmware file cannot be read, in the system's words where it gave them.
std::string readProblemText(const FileProblem& problem);

// Why a named ELF file cannot be used, and the whole text that says so.
std::string elfProblemText(const FileProblem& problem);
std::string elfFileText(const FileProblem& problem, const std::string& elfPath);

// The text kolbix_flash gives for the board that came back too soon.
constexpr const char* BACK_TOO_SOON_TEXT =
    "the board came back to its bootloader within a second of its reboot: the new program may "
    "not start (or the button is held)";

constexpr const char* EMPTY_FILE_TEXT = "the file holds no data: nothing was written";

// A text laid out for a dialog, trimmed; with `oneLine`, its lines joined by single spaces.
std::string trimmedText(const std::string& text, bool oneLine);

}  // namespace kolbix::flash
