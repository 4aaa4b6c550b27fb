#include "loader/core/program_checks.h"

#include <string>

#include "base/log.h"
#include "board/board_catalogue.h"
#include "firmware/elf_cross_check.h"
#include "firmware/loaded_file.h"
#include "loader/core/control_rules.h"
#include "loader/core/file_use.h"
#include "loader/core/operation_outcome.h"

namespace kolbix {

namespace {

// What the checks were made on. A modal box runs the event loop, and in it poll ticks,
// commands and the remote control go on: the board can leave or be replaced, the file can be
// read again or changed, another operation can start.
struct CheckedSituation {
    HidDevice* device;
    // Goes up each time a board comes online, so a board unplugged and replugged behind the box is
    // noticed even if its handle has the same address.
    uint32_t onlineCount;
    std::string fileDir;
    std::string fileName;
    // Catches a rebuild under the same directory and name.
    int64_t fileModifiedTime;
};

CheckedSituation situationOf(const LoaderState& state) {
    return {state.openDevice, state.onlineCount, state.file.fileDir, state.file.fileName,
            state.file.fileModifiedTime};
}

bool unchangedSince(const LoaderState& state, const CheckedSituation& checked) {
    // The operation being checked has not set its state yet, as beginOperation does so after the
    // checks; any state but OpIdle therefore means another one started meanwhile.
    return state.operationState == OpIdle && state.openDevice == checked.device &&
           state.onlineCount == checked.onlineCount && state.file.fileReadable &&
           state.file.fileDir == checked.fileDir && state.file.fileName == checked.fileName &&
           state.file.fileModifiedTime == checked.fileModifiedTime;
}

bool refuseFile(LoaderState& state, const FileProblem& problem) {
    OperationOutcome outcome;
    outcome.ending = OperationEnding::FileError;
    outcome.file = problem;
    outcomesOf(state).operationEnded(outcome);
    return false;
}

bool refuseUnreadableFile(LoaderState& state, LoaderUi& ui) {
    logLine("attempt to start program operation, but file is not readable");
    MessageBoxRequest box;
    box.title = "File Error";
    box.text = "Unable to program because the file is not readable\n";
    box.icon = MessageIcon::Error;
    box.buttons = MessageButtons::Ok;
    ui.showMessageBox(box);
    return refuseFile(state, problemOfRead(state.file.readFailure));
}

std::string incompatibleFileText(const std::string& fileName, int32_t builtFor, int32_t board) {
    return "Error: \"" + fileName + "\" is not compiled for this board.\n\nCompiled for:  \"" +
           boardName(builtFor) + "\"\nThis board is:  \"" + boardName(board) +
           "\"\n\nYou must configure and recompile for the correct board type.\n\nTo change the "
           "board configuration using a Makefile, edit the MCU variable inside the Makefile.\n\n"
           "To change the board configuration using the Arduino IDE, use the Tools -> Boards "
           "menu.";
}

bool refuseIncompatibleFile(LoaderState& state, LoaderUi& ui, int32_t builtFor, int32_t board) {
    logLine("Incompatible file, showing warning dialog");
    MessageBoxRequest box;
    box.title = "File Compatibility Error";
    box.text = incompatibleFileText(state.file.fileName, builtFor, board);
    box.icon = MessageIcon::Error;
    box.buttons = MessageButtons::Ok;
    box.centreOnParent = true;
    ui.showMessageBox(box);
    if (state.autoMode) {
        state.autoMode = false;
        updateControls(state, ui);
    }
    FileProblem problem;
    problem.fault = FileFault::Incompatible;
    problem.builtFor = builtFor;
    problem.boardCodeSize = board;
    return refuseFile(state, problem);
}

// Only a front end that names the ELF file sets elfPath: it has asked for the check, so an
// ELF file it cannot use must not turn the check and the EEPROM data off without a word.
bool refuseNamedElf(LoaderState& state, const ElfCheck& check) {
    logLine("the ELF file %s cannot be used", state.file.elfPath.c_str());
    FileProblem problem;
    problem.fault = FileFault::ElfUnusable;
    problem.elf = check.problem;
    problem.systemError = check.systemError;
    return refuseFile(state, problem);
}

bool refuseEmptyFile(LoaderState& state) {
    logLine("the file holds no data: nothing written");
    FileProblem problem;
    problem.fault = FileFault::Empty;
    return refuseFile(state, problem);
}

bool userAcceptsFileTooLarge(LoaderUi& ui) {
    logLine("file contains data beyond chip capacity");
    MessageBoxRequest box;
    box.title = "File Too Large";
    box.text =
        "The file contains data beyond the maximum usable\naddress.  If you continue, only the "
        "portion which\nfits within the chip will be programmed.  All other\ndata will be "
        "ignored.\n";
    box.icon = MessageIcon::Question;
    box.buttons = MessageButtons::OkCancel;
    if (ui.showMessageBox(box) != MessageAnswer::Ok)
        return false;
    logLine("user accepted file too large!");
    return true;
}

}  // namespace

bool programChecksPass(LoaderState& state, LoaderUi& ui) {
    if (!state.file.fileReadable)
        return refuseUnreadableFile(state, ui);
    // Read again so the board gets the file as it is now. A file that has become unreadable
    // (half written by the compiler, say) leaves a partial image behind: never program that.
    forgetLastRead(state.file);
    refreshFileStatus(state, ui);
    if (!state.file.fileReadable)
        return refuseUnreadableFile(state, ui);
    if (state.refuseEmptyFile && !imageHasData(*state.image, 0, IMAGE_SIZE - 1))
        return refuseEmptyFile(state);
    const ElfCheck elf = checkElf(state.file, *state.image, state.eeprom);
    const int32_t builtFor = elf.codeSize;
    logLine("Code size from .elf file = %d", builtFor);
    if (!state.file.elfPath.empty() && elf.problem != ElfProblem::None)
        return refuseNamedElf(state, elf);
    const int32_t codeSize = currentCodeSize(state.board);
    if (codeSize > 0 && builtFor > 0 && builtFor != codeSize)
        return refuseIncompatibleFile(state, ui, builtFor, codeSize);
    if (imageHasData(*state.image, codeSize, IMAGE_SIZE - 1)) {
        const CheckedSituation checked = situationOf(state);
        if (!userAcceptsFileTooLarge(ui)) {
            FileProblem problem;
            problem.fault = FileFault::TooLarge;
            return refuseFile(state, problem);
        }
        if (!unchangedSince(state, checked)) {
            logLine(
                "operation not started: the board or the file changed while the dialog was open");
            return false;
        }
    }
    return true;
}

}  // namespace kolbix
