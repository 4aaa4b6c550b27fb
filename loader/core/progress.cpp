#include "loader/core/progress.h"

namespace kolbix {

void startFlashPassProgress(LoaderState& state, LoaderUi& ui) {
    ui.setGaugeValue(0);
    ui.setGaugeRange(flashBlockCount(state.board));
    ui.setProgressMessage("Erasing...");
}

void advanceFlashPassProgress(LoaderUi& ui, int32_t block) {
    const int written = ui.gaugeValue() + 1;
    ui.setGaugeValue(written);
    // Once the first block is in, the erase is over, wherever the file's data begins.
    if (block == 0 || block == 1 || written == 1)
        ui.setProgressMessage("Programming");
}

}  // namespace kolbix
