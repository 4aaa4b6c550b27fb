#include "loader/core/progress.h"

#include "loader/core/operation_outcome.h"

namespace kolbix {

void startFlashPassProgress(LoaderState& state, LoaderUi& ui) {
    const int blocks = flashBlockCount(state.board);
    ui.setGaugeValue(0);
    ui.setGaugeRange(blocks);
    ui.setProgressMessage("Erasing...");
    OutcomeListener& outcomes = outcomesOf(state);
    outcomes.progressed(0, blocks);
    outcomes.stageBegan(OperationStage::Erase);
}

void advanceFlashPassProgress(LoaderState& state, LoaderUi& ui, int32_t block) {
    const int written = ui.gaugeValue() + 1;
    ui.setGaugeValue(written);
    OutcomeListener& outcomes = outcomesOf(state);
    outcomes.progressed(written, flashBlockCount(state.board));
    // Once the first block is in, the erase is over, wherever the file's data begins.
    if (block == 0 || block == 1 || written == 1) {
        ui.setProgressMessage("Programming");
        outcomes.stageBegan(OperationStage::Flash);
    }
}

void setUpdateProgress(LoaderState& state, LoaderUi& ui, int done) {
    ui.setGaugeValue(done);
    outcomesOf(state).progressed(done, UPDATE_GAUGE_RANGE);
}

}  // namespace kolbix
