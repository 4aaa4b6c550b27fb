#include "loader/core/operation.h"

#include "firmware/log.h"
#include "loader/core/control_rules.h"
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

}  // namespace kolbix
