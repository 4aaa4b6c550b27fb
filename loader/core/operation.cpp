#include "loader/core/operation.h"

#include "base/log.h"
#include "loader/core/control_rules.h"
#include "loader/core/operation_outcome.h"
#include "loader/core/operation_steps.h"
#include "loader/core/program_checks.h"
#include "loader/core/progress.h"

namespace kolbix {

void beginOperation(LoaderState& state, LoaderUi& ui, int kind) {
    if (state.operationState != OpIdle || (kind != OpProgram && kind != OpReboot))
        return;
    if (!state.openDevice) {
        logLine("attempt to start program operation, device is not online!");
        return;
    }
    if (kind == OpProgram && !programChecksPass(state, ui))
        return;
    logLine("begin operation");
    // The picture on show stays until the operation ends; the dialog shows the progress.
    if (ui.isTimerRunning(LoaderTimer::Redraw))
        ui.stopTimer(LoaderTimer::Redraw);
    state.board.blockCursor = -1;
    state.operationState = kind;
    outcomesOf(state).operationBegan(
        kind == OpProgram ? OperationKind::Program : OperationKind::Reboot,
        // What the pass will write: the image does not change while an operation runs.
        kind == OpProgram ? imageBytesBelow(*state.image, currentCodeSize(state.board)) : 0);
    updateControls(state, ui);
    if (kind == OpProgram) {
        startFlashPassProgress(state, ui);
        ui.showProgress();
    }
    // Idle events follow other events only: without a nudge the first step could wait.
    ui.wakeUpIdle();
}

bool onIdle(LoaderState& state, LoaderUi& ui) {
    switch (state.operationState) {
        case OpProgram:
            return programStep(state, ui);
        case OpReboot:
            return rebootStep(state, ui);
        case OpEepromReboot:
            return eepromRebootStep(state, ui);
        case OpEepromWait:
            return eepromWaitStep(state, ui);
        case OpUpdateWrite:
            return updateWriteStep(state, ui);
        case OpUpdateStart:
            return updateStartStep(state, ui);
        case OpUpdateWait:
            return updateWaitStep(state, ui);
        default:
            return false;
    }
}

namespace {

// The states whose steps each write one report and neither wait nor count idle events.
bool writesOneReportPerStep(int operationState) {
    return operationState == OpProgram || operationState == OpUpdateWrite;
}

}  // namespace

// On a slow machine the pass of the GUI event loop between two reports costs a good part of a
// report's own time; a write pass runs several reports per pass instead.
bool onIdleSlice(LoaderState& state, LoaderUi& ui, const IdleSlice& slice) {
    const std::chrono::steady_clock::time_point start = slice.now();
    std::chrono::steady_clock::time_point lastEventTest = start;
    for (;;) {
        const int stepState = state.operationState;
        const bool more = onIdle(state, ui);
        if (!more || state.operationState != stepState || !writesOneReportPerStep(stepState))
            return more;
        const std::chrono::steady_clock::time_point now = slice.now();
        if (now - start >= slice.length)
            return more;
        if (now - lastEventTest >= slice.eventTestInterval) {
            lastEventTest = now;
            if (slice.eventsPending())
                return more;
        }
    }
}

}  // namespace kolbix
