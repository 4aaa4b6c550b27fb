#pragma once
// The program and reboot operations, run one step per idle event of the main window.
#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

// Starts an operation of kind OpProgram or OpReboot when the loader is idle and the checks pass.
void beginOperation(LoaderState& state, LoaderUi& ui, int kind);

// One step of the running operation; returns whether another idle event is wanted.
bool onIdle(LoaderState& state, LoaderUi& ui);

}  // namespace kolbix
