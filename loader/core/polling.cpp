#include "loader/core/polling.h"

#include "base/log.h"
#include "board/board_catalogue.h"
#include "loader/core/control_rules.h"
#include "loader/core/device_access.h"
#include "loader/core/file_use.h"
#include "loader/core/operation.h"
#include "loader/core/operation_outcome.h"
#include "loader/core/permission_hint.h"
#include "loader/core/picture_kind.h"
#include "loader/core/picture_rules.h"

namespace kolbix {

namespace {

constexpr const char* AUTO_MODE_DISABLED_TITLE = "Auto Mode Disabled";
constexpr const char* AUTO_MODE_DISABLED_TEXT =
    "Automatic mode has been disabled, because\nthe board returned to bootloader mode very\n"
    "quickly.  This is a safety feature to prevent\nan endless loop of continuously "
    "reprogramming\nwhen the file is blank or contains code that\ncode that quits or 'crashes' "
    "in a way which\njumps to the bootloader.\n\nIf your code intentionally jumps to the\n"
    "bootloader expecting an automatic update,\nplease add a 2 second delay to avoid\nthis "
    "automatic mode safety feature\n";

void pollStep(LoaderState& state, LoaderUi& ui, PollTrigger trigger) {
    if (state.operationState != OpIdle)
        return;
    if (!state.file.fileName.empty()) {
        int64_t time = getFileModifiedTime(state.file.fileDir, state.file.fileName);
        if (time != state.file.fileModifiedTime) {
            logLine("file changed");
            refreshFileStatus(state, ui);
        }
    }
    checkDevice(state, ui, trigger);
}

void deviceWentOffline(LoaderState& state, LoaderUi& ui) {
    logLine("Device went offline");
    ++state.offlineCount;
    releaseOpenDevice(state);
    if (!ui.isTimerRunning(LoaderTimer::Redraw))
        showPicture(state, ui, NoBoard);
    updateControls(state, ui);
}

// A firmware that jumps straight back into the bootloader would otherwise be programmed over
// and over. Returns false when the board left while the box was open: the poll ticks that ran
// meanwhile have already dealt with that, and this appearance is over.
bool disableAutoModeReturnedTooSoon(LoaderState& state, LoaderUi& ui) {
    logLine("reboot too soon timer still running, oh no!");
    state.autoMode = false;
    updateControls(state, ui);
    const uint32_t appearance = state.onlineCount;
    MessageBoxRequest box;
    box.title = AUTO_MODE_DISABLED_TITLE;
    box.text = AUTO_MODE_DISABLED_TEXT;
    box.icon = MessageIcon::Warning;
    box.buttons = MessageButtons::Ok;
    OperationOutcome outcome;
    outcome.ending = OperationEnding::BackTooSoon;
    outcomesOf(state).operationEnded(outcome);
    ui.showMessageBox(box);
    return state.openDevice && state.onlineCount == appearance;
}

void deviceCameOnline(LoaderState& state, LoaderUi& ui) {
    logLine("Device came online, code_size = %d", currentCodeSize(state.board));
    logLine("Board is: %s, version %.02f", boardName(currentCodeSize(state.board)),
            hidVersion(state.openDevice) / 100.0);
    ++state.onlineCount;
    refreshFileStatus(state, ui);
    if (state.autoMode && ui.isTimerRunning(LoaderTimer::RebootTooSoon)) {
        if (!disableAutoModeReturnedTooSoon(state, ui))
            return;
    }
    if (!ui.isTimerRunning(LoaderTimer::Redraw))
        showPicture(state, ui, BoardReady);
    if (state.autoMode) {
        beginOperation(state, ui, OpProgram);
    } else {
        updateControls(state, ui);
    }
}

}  // namespace

void queuePollStep(LoaderState& state, LoaderUi& ui, PollTrigger trigger) {
    QueuedPollStep& step = state.queuedPollStep;
    step.byTimer = step.byTimer || trigger == PollTrigger::Timer;
    if (step.queued)
        return;
    step.queued = true;
    ui.callAfter([&state, &ui] {
        const PollTrigger asked =
            state.queuedPollStep.byTimer ? PollTrigger::Timer : PollTrigger::HotplugArrival;
        // Cleared first: ticks while a box of this step is open queue the next one.
        state.queuedPollStep = QueuedPollStep{};
        pollStep(state, ui, asked);
    });
}

void checkDevice(LoaderState& state, LoaderUi& ui, PollTrigger trigger) {
    if (state.operationState != OpIdle)
        return;
    if (state.openDevice) {
        if (openDeviceOnline(state) < 0)
            deviceWentOffline(state, ui);
        return;
    }
    state.openDevice = openBootloader(state);
    // The permission box runs the event loop: a tick in it may already have opened a board
    // (the user replugged it before pressing OK) and served that appearance.
    const uint32_t appearance = state.onlineCount;
    notePermissionRefusal(state, ui, trigger == PollTrigger::Timer);
    if (state.openDevice && state.onlineCount == appearance)
        deviceCameOnline(state, ui);
}

}  // namespace kolbix
