#include "loader/core/operation_endings.h"

#include <cerrno>

#include "base/log.h"
#include "loader/core/device_access.h"
#include "loader/core/picture_kind.h"
#include "loader/core/picture_rules.h"
#include "platform/device_errors.h"

namespace kolbix {

namespace {

// Why the board did not take the report, from the write's errno and whether it is still there.
// A board that leaves while a report is on its way fails the transfer with a protocol error
// (or no device) a moment before its node goes, so the errno says it first.
DownloadFault writeFault(int writeErrno, bool gone) {
    if (gone || platform::errnoMeansDeviceGone(writeErrno))
        return DownloadFault::BoardLost;
    if (writeErrno == EPIPE)
        return DownloadFault::ReportNotTaken;
    return DownloadFault::Stalled;
}

}  // namespace

OperationOutcome downloadError(DownloadFault fault) {
    OperationOutcome outcome;
    outcome.ending = OperationEnding::DownloadError;
    outcome.download = fault;
    return outcome;
}

OperationOutcome rebootFailure(RebootFailure failure) {
    OperationOutcome outcome;
    outcome.ending = OperationEnding::RebootFailed;
    outcome.reboot = failure;
    return outcome;
}

void failOperation(LoaderState& state, LoaderUi& ui, int picture, int milliseconds,
                   const OperationOutcome& outcome) {
    state.autoMode = false;
    ui.hideProgress();
    endOperation(state, ui, picture, milliseconds);
    outcomesOf(state).operationEnded(outcome);
}

void failOnWriteError(LoaderState& state, LoaderUi& ui) {
    logLine("program: write error");
    const int writeErrno = state.link ? state.link->lastWriteErrno() : 0;
    const bool gone = openDeviceOnline(state) < 0;
    if (gone)
        releaseOpenDevice(state);
    failOperation(state, ui, DownloadError, DOWNLOAD_ERROR_MS,
                  downloadError(writeFault(writeErrno, gone)));
}

}  // namespace kolbix
