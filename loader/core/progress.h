#pragma once
// The progress dialog's gauge and text for the passes of a program operation.
#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

// Gauge range of the bootloader update: attempts of 100 ms in its expected 8 seconds.
constexpr int UPDATE_GAUGE_RANGE = 80;

// Before a flash pass: the gauge empty over the pass's blocks, and "Erasing...", which the
// first block's write takes the time of.
void startFlashPassProgress(LoaderState& state, LoaderUi& ui);

// After block `block` of the flash pass has been written.
void advanceFlashPassProgress(LoaderState& state, LoaderUi& ui, int32_t block);

// The gauge of the bootloader update: `done` attempts of its expected wait.
void setUpdateProgress(LoaderState& state, LoaderUi& ui, int done);

}  // namespace kolbix
