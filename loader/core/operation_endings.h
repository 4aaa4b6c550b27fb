#pragma once
// How a running operation ends when something goes wrong. Every failure leaves automatic mode
// off and the progress dialog hidden, so the user sees the result picture and nothing stays
// on the screen from an operation that is over.
#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"
#include "loader/core/operation_outcome.h"

namespace kolbix {

// Picture times of the endings.
constexpr int DOWNLOAD_ERROR_MS = 4000;
constexpr int DOWNLOAD_COMPLETE_MS = 1500;
constexpr int REBOOT_FAILED_MS = 4000;
constexpr int REBOOT_OK_MS = 1200;

// Ends the operation with `picture` (DownloadError or RebootFailed) for `milliseconds`, and
// tells the front end why.
void failOperation(LoaderState& state, LoaderUi& ui, int picture, int milliseconds,
                   const OperationOutcome& outcome);

// The two endings by their cause.
OperationOutcome downloadError(DownloadFault fault);
OperationOutcome rebootFailure(RebootFailure failure);

// A block the board did not take. A board that has gone is closed here, because nothing else
// would notice it: polling resumes with a search.
void failOnWriteError(LoaderState& state, LoaderUi& ui);

}  // namespace kolbix
