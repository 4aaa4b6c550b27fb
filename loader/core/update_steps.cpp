// The bootloader update of the older ARM boards: the updater's blocks, its start, and the wait
// for the board to come back with its new bootloader.
#include <algorithm>
#include <vector>

#include "base/log.h"
#include "board/board_catalogue.h"
#include "loader/core/device_access.h"
#include "loader/core/operation_endings.h"
#include "loader/core/operation_steps.h"
#include "loader/core/picture_kind.h"
#include "loader/core/progress.h"
#include "loader/core/wait_until_offline.h"

namespace kolbix {

namespace {

// Hold-offs after a failed update: program operations that pass (counted by their reboots)
// before an update is tried again.
constexpr int32_t HOLD_OFF_AFTER_WRITE_ERROR = 60;
constexpr int32_t HOLD_OFF_AFTER_START_ERROR = 40;
constexpr int32_t HOLD_OFF_AFTER_TIMEOUT = 25;
constexpr int32_t HOLD_OFF_AFTER_WRONG_VERSION = 100;

// Attempts to find the board back from the updater, and the pause between two.
constexpr uint32_t UPDATE_WAIT_ATTEMPTS = 300;
constexpr int UPDATE_WAIT_INTERVAL_MS = 100;

bool updaterBackFound(LoaderState& state, LoaderUi& ui) {
    logLine("Bootloader update finished, %.1f seconds", state.waitCount / 10.0);
    logLine("Board is: %s, version %.02f", boardName(currentCodeSize(state.board)),
            hidVersion(state.openDevice) / 100.0);
    const int32_t expected = state.updater ? state.updater->expectedVersion : UPDATE_TO_VERSION;
    if (hidVersion(state.openDevice) != expected)
        state.updateHoldOff = HOLD_OFF_AFTER_WRONG_VERSION;
    // The program operation goes on as from its start: a pending EEPROM image, then the flash.
    state.board.blockCursor = -1;
    startFlashPassProgress(state, ui);
    state.operationState = OpProgram;
    return true;
}

}  // namespace

bool updateWriteStep(LoaderState& state, LoaderUi& ui) {
    if (!state.updater) {  // only the update decision enters this state, and it sets one
        failOperation(state, ui, DownloadError, DOWNLOAD_ERROR_MS,
                      downloadError(DownloadFault::UpdateNotStarted));
        return false;
    }
    const int32_t block = nextUpdaterBlock(state.board, *state.updater);
    if (block < 0) {
        state.operationState = OpUpdateStart;
        return true;
    }
    const int32_t blockSize = currentBlockSize(state.board);
    logLine("flash, block=%d, bs=%d", block, blockSize);
    std::vector<uint8_t> bytes(static_cast<size_t>(blockSize));
    const uint32_t address = static_cast<uint32_t>(block * blockSize);
    getUpdaterBytes(*state.updater, address, blockSize, bytes.data());
    if (writeBlock(state, address, bytes) != 0) {
        state.updateHoldOff = HOLD_OFF_AFTER_WRITE_ERROR;
        failOnWriteError(state, ui);
        return false;
    }
    return true;
}

bool updateStartStep(LoaderState& state, LoaderUi& ui) {
    sendUpdaterStart(state);
    if (wait_until_offline(state, ui) == 1) {
        releaseOpenDevice(state);
        state.waitCount = 0;
        state.operationState = OpUpdateWait;
        return true;
    }
    logLine("reboot error");
    state.updateHoldOff = HOLD_OFF_AFTER_START_ERROR;
    failOperation(state, ui, DownloadError, DOWNLOAD_ERROR_MS,
                  downloadError(DownloadFault::UpdateNotStarted));
    return false;
}

bool updateWaitStep(LoaderState& state, LoaderUi& ui) {
    logLine("Bootloader update: %.0f%% of estimated 8 seconds",
            state.waitCount / static_cast<double>(UPDATE_GAUGE_RANGE) * 100.0);
    setUpdateProgress(state, ui,
                      static_cast<int>(std::min<uint32_t>(state.waitCount, UPDATE_GAUGE_RANGE)));
    state.openDevice = openBootloader(state);
    if (state.openDevice)
        return updaterBackFound(state, ui);
    if (++state.waitCount >= UPDATE_WAIT_ATTEMPTS) {
        logLine("timeout waiting for bootloader");
        state.updateHoldOff = HOLD_OFF_AFTER_TIMEOUT;
        failOperation(state, ui, DownloadError, DOWNLOAD_ERROR_MS,
                      downloadError(DownloadFault::UpdateNotBack));
        return false;
    }
    ui.sleepMilliseconds(UPDATE_WAIT_INTERVAL_MS);
    return true;
}

}  // namespace kolbix
