// OpReboot, and the reboot into the EEPROM writer with the wait for the board to come back.
#include <string>

#include "base/log.h"
#include "loader/core/device_access.h"
#include "loader/core/operation_endings.h"
#include "loader/core/operation_steps.h"
#include "loader/core/picture_kind.h"
#include "loader/core/picture_rules.h"
#include "loader/core/wait_until_offline.h"

namespace kolbix {

namespace {

// While it runs, a board back in its bootloader counts as back too soon (polling).
constexpr int REBOOT_TOO_SOON_MS = 1000;

// Attempts to find the board back from the EEPROM writer, and the pause between two.
constexpr uint32_t EEPROM_WAIT_ATTEMPTS = 100;
constexpr int EEPROM_WAIT_INTERVAL_MS = 50;
// udevd's own limit for the work on one event (180 s): a node it has not done by then, it
// never will.
constexpr uint32_t EEPROM_UDEV_WAIT_ATTEMPTS = 180000 / EEPROM_WAIT_INTERVAL_MS;

// The board is back but its node still refuses this user, and udev has yet to run the rules
// that would let it open: on a loaded machine that alone can outlast the board's return.
bool udevStillOnTheNode(const LoaderState& state) {
    const std::string& node = state.hid.deniedNode;
    return !node.empty() && state.udevStillSettingUp && state.udevStillSettingUp(node);
}

}  // namespace

bool rebootStep(LoaderState& state, LoaderUi& ui) {
    logLine("sending reboot");
    outcomesOf(state).stageBegan(OperationStage::Reboot);
    if (state.updateHoldOff > 0)
        --state.updateHoldOff;
    sendReboot(state);
    if (wait_until_offline(state, ui) == 1) {
        releaseOpenDevice(state);
        ui.startTimer(LoaderTimer::RebootTooSoon, REBOOT_TOO_SOON_MS, true);
        endOperation(state, ui, RebootOk, REBOOT_OK_MS);
        OperationOutcome rebooted;
        rebooted.ending = OperationEnding::ProgrammedAndRebooted;
        outcomesOf(state).operationEnded(rebooted);
        return false;
    }
    // The device stays open; polling goes on testing it once the loader is idle.
    logLine("reboot error");
    failOperation(state, ui, RebootFailed, REBOOT_FAILED_MS,
                  rebootFailure(RebootFailure::OutOfBootloader));
    return false;
}

bool eepromRebootStep(LoaderState& state, LoaderUi& ui) {
    logLine("rebooting to eeprom writer");
    sendReboot(state);
    if (wait_until_offline(state, ui) == 0) {
        logLine("reboot error");
        failOperation(state, ui, RebootFailed, REBOOT_FAILED_MS,
                      rebootFailure(RebootFailure::IntoEepromWriter));
        return false;
    }
    releaseOpenDevice(state);
    state.waitCount = 0;
    state.udevWaitCount = 0;
    state.operationState = OpEepromWait;
    return eepromWaitStep(state, ui);
}

bool eepromWaitStep(LoaderState& state, LoaderUi& ui) {
    state.openDevice = openBootloader(state);
    if (state.openDevice) {
        logLine("eeprom write finished, waited %d", static_cast<int>(state.waitCount));
        // The flash pass follows with the cursor still at -1.
        state.operationState = OpProgram;
        return true;
    }
    // Waiting for udev is not waiting for the board: those attempts do not count.
    if (udevStillOnTheNode(state) && ++state.udevWaitCount < EEPROM_UDEV_WAIT_ATTEMPTS) {
        ui.sleepMilliseconds(EEPROM_WAIT_INTERVAL_MS);
        return true;
    }
    if (++state.waitCount >= EEPROM_WAIT_ATTEMPTS) {
        logLine("timeout waiting for eeprom program");
        failOperation(state, ui, DownloadError, DOWNLOAD_ERROR_MS,
                      downloadError(DownloadFault::EepromWriterNotBack));
        return false;
    }
    ui.sleepMilliseconds(EEPROM_WAIT_INTERVAL_MS);
    return true;
}

}  // namespace kolbix
