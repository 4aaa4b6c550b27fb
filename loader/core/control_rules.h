#pragma once
#include "loader/core/control_states.h"
#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

// Which of Open, Program, Reboot and Automatic Mode are enabled, and how automatic mode is
// marked, for the state as it is now.
ControlStates controlStatesFor(const LoaderState& state);

// Brings the menu items and tools in line with the state; run after every change of state.
void updateControls(const LoaderState& state, LoaderUi& ui);

}  // namespace kolbix
