#pragma once
// The commands of the menu bar and tool bar that are not about the file.
#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

void onProgramCommand(LoaderState& state, LoaderUi& ui);
void onRebootCommand(LoaderState& state, LoaderUi& ui);
void toggleAutoMode(LoaderState& state, LoaderUi& ui);
void onAboutCommand(LoaderUi& ui);

}  // namespace kolbix
