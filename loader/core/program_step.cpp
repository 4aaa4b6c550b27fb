// OpProgram: the bootloader-update decision, then the EEPROM writer blocks, then the flash
// blocks, one report per step.
#include <vector>

#include "base/log.h"
#include "board/board_catalogue.h"
#include "board/eeprom_transfer.h"
#include "loader/core/device_access.h"
#include "loader/core/operation_endings.h"
#include "loader/core/operation_steps.h"
#include "loader/core/picture_kind.h"
#include "loader/core/picture_rules.h"
#include "loader/core/progress.h"

namespace kolbix {

namespace {

bool beginBootloaderUpdate(LoaderState& state, LoaderUi& ui, const UpdaterImage& updater) {
    state.updater = &updater;
    logLine("Bootloader upgrade: %.02f -> %.02f", hidVersion(state.openDevice) / 100.0,
            updater.expectedVersion / 100.0);
    state.operationState = OpUpdateWrite;
    state.board.blockCursor = -1;
    setUpdateProgress(state, ui, 0);
    ui.setGaugeRange(UPDATE_GAUGE_RANGE);
    ui.setProgressMessage("Bootloader Update");
    outcomesOf(state).stageBegan(OperationStage::Update);
    return true;
}

// The writer image is AVR machine code: an ARM chip rebooted into it would not come back.
bool boardCannotRunEepromWriter(LoaderState& state) {
    return reportFormatFor(currentCodeSize(state.board)) == ReportFormat::FORMAT_ARM;
}

bool writeEepromWriterBlock(LoaderState& state, LoaderUi& ui) {
    EepromWriterImage& eeprom = state.eeprom;
    if (eeprom.eepromWritePos >= eeprom.eepromImageLength) {
        eeprom.eepromImageLength = 0;
        state.operationState = OpEepromReboot;
        return true;
    }
    const int32_t blockSize = currentBlockSize(state.board);
    const int32_t position = eeprom.eepromWritePos;
    logLine("eeprom, block=%d, bs=%d", position / blockSize, blockSize);
    uint32_t address = 0;
    std::vector<uint8_t> block;
    if (!nextEepromWriterBlock(eeprom, blockSize, &address, &block) ||
        writeBlock(state, address, block) != 0) {
        eeprom.eepromWritePos = position;  // a failure leaves the image as it was
        failOnWriteError(state, ui);
        return false;
    }
    if (position == 0) {
        ui.setProgressMessage("EEPROM");
        outcomesOf(state).stageBegan(OperationStage::Eeprom);
    }
    return true;
}

bool finishFlashPass(LoaderState& state, LoaderUi& ui) {
    ui.hideProgress();
    if (state.autoMode) {
        state.operationState = OpReboot;
        return true;
    }
    // The board stays in its bootloader with the new firmware until the user reboots it.
    endOperation(state, ui, DownloadComplete, DOWNLOAD_COMPLETE_MS);
    outcomesOf(state).operationEnded(OperationOutcome{});
    return false;
}

bool writeFlashBlock(LoaderState& state, LoaderUi& ui) {
    const int32_t block = nextFlashBlock(state.board);
    if (block < 0)
        return finishFlashPass(state, ui);
    const int32_t blockSize = currentBlockSize(state.board);
    logLine("flash, block=%d, bs=%d, auto=%d", block, blockSize, state.autoMode ? 1 : 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(blockSize));
    getImageBytes(*state.image, block * blockSize, blockSize, bytes.data());
    if (writeBlock(state, static_cast<uint32_t>(block * blockSize), bytes) != 0) {
        failOnWriteError(state, ui);
        return false;
    }
    advanceFlashPassProgress(state, ui, block);
    return true;
}

}  // namespace

// The order matters: a bootloader update is decided before any block is written, and EEPROM data
// goes before flash. An updateHoldOff above zero skips the update decision.
bool programStep(LoaderState& state, LoaderUi& ui) {
    if (state.updateHoldOff <= 0) {
        if (const UpdaterImage* updater = updaterFor(state.openDevice))
            return beginBootloaderUpdate(state, ui, *updater);
    }
    if (state.eeprom.eepromImageLength != 0 && boardCannotRunEepromWriter(state)) {
        logLine("eeprom data not written: the EEPROM writer cannot run on an ARM board");
        // With the length cleared, this step falls through to flash and later steps do not log the
        // message again.
        state.eeprom.eepromImageLength = 0;
    }
    if (state.eeprom.eepromImageLength != 0)
        return writeEepromWriterBlock(state, ui);
    return writeFlashBlock(state, ui);
}

}  // namespace kolbix
