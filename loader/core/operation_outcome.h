#pragma once
// What the loader's logic tells a front end about its operations, as values: an operation
// began, the stage it is in and how far it is, and how it ended. The window draws what it
// draws from its own calls on LoaderUi and needs none of this; a front end without a window
// (kolbix_flash) learns everything it reports from here, so that a change of wording or artwork
// in the window never changes what it says or the exit code it gives.
#include <cstdint>

#include "firmware/elf_cross_check.h"
#include "firmware/loaded_file.h"

namespace kolbix {

enum class OperationKind { Program, Reboot };

// The stages a program operation passes; the update and the EEPROM writer only when the board
// or the file asks for them.
enum class OperationStage { Update, Eeprom, Erase, Flash, Reboot };

enum class OperationEnding {
    Programmed,             // written and left in its bootloader
    ProgrammedAndRebooted,  // written, rebooted, and the board has left its bootloader
    RebootFailed,           // see RebootFailure
    DownloadError,          // see DownloadFault
    FileError,              // see FileProblem; nothing was written
    BackTooSoon,            // back in its bootloader within a second of a reboot
};

enum class RebootFailure { None, IntoEepromWriter, OutOfBootloader };

enum class DownloadFault {
    None,
    BoardLost,            // the board left USB while a report was on its way
    ReportNotTaken,       // the board refused a report (a stall)
    Stalled,              // the board stopped answering: a report was never taken
    EepromWriterNotBack,  // the board did not come back from writing its EEPROM
    UpdateNotStarted,     // the board did not leave for its bootloader update
    UpdateNotBack,        // the board did not come back from its bootloader update
};

enum class FileFault {
    None,
    Unreadable,
    NotRegularFile,
    ParseError,
    Incompatible,
    TooLarge,
    Empty,
    ElfUnusable
};

struct FileProblem {
    FileFault fault = FileFault::None;
    int line = 0;                       // ParseError: the HEX file's line
    int systemError = 0;                // Unreadable, ElfUnusable: errno, when the system gave one
    int32_t builtFor = 0;               // Incompatible: the chip the ELF file names
    int32_t boardCodeSize = 0;          // Incompatible: the board's
    ElfProblem elf = ElfProblem::None;  // ElfUnusable
};

struct OperationOutcome {
    OperationEnding ending = OperationEnding::Programmed;
    RebootFailure reboot = RebootFailure::None;
    DownloadFault download = DownloadFault::None;
    FileProblem file;
};

// Implemented by a front end that wants the values; every call has a default that ignores it.
class OutcomeListener {
  public:
    // `bytes`: the firmware bytes the pass will write to this board, fixed from here on.
    virtual void operationBegan(OperationKind kind, int64_t bytes);
    virtual void stageBegan(OperationStage stage);
    // Blocks of the flash pass, or attempts of the update's expected wait, out of `total`.
    virtual void progressed(int done, int total);
    virtual void operationEnded(const OperationOutcome& outcome);

  protected:
    ~OutcomeListener() = default;
};

struct LoaderState;

// The state's listener, or one that ignores everything when the front end gave none.
OutcomeListener& outcomesOf(LoaderState& state);

// The file's problem as the reader saw it, when it was not readable.
FileProblem problemOfRead(const FileReadFailure& failure);

}  // namespace kolbix
