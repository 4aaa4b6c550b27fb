#pragma once
// The 250 ms poll step: notices a changed firmware file and bootloaders coming and going.
#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

void onPollTimer(LoaderState& state, LoaderUi& ui);
void checkDevice(LoaderState& state, LoaderUi& ui);

}  // namespace kolbix
