#pragma once
// One step of each state of a running operation. Each returns whether another step is due (the
// caller then asks the event loop for another idle event); a step that ends the operation
// returns false.
#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

bool programStep(LoaderState& state, LoaderUi& ui);       // OpProgram
bool rebootStep(LoaderState& state, LoaderUi& ui);        // OpReboot
bool eepromRebootStep(LoaderState& state, LoaderUi& ui);  // OpEepromReboot
bool eepromWaitStep(LoaderState& state, LoaderUi& ui);    // OpEepromWait
bool updateWriteStep(LoaderState& state, LoaderUi& ui);   // OpUpdateWrite
bool updateStartStep(LoaderState& state, LoaderUi& ui);   // OpUpdateStart
bool updateWaitStep(LoaderState& state, LoaderUi& ui);    // OpUpdateWait

}  // namespace kolbix
