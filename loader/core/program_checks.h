#pragma once
// The last checks before a program operation: the file is readable and read afresh, it was
// built for this board, and the user agrees to leave out data beyond the chip.
#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

// True when programming may begin. Asks the user where a check fails; leaves automatic mode
// off after an incompatible file.
bool programChecksPass(LoaderState& state, LoaderUi& ui);

}  // namespace kolbix
