#pragma once
// The 250 ms poll step: notices a changed firmware file and bootloaders coming and going, and in
// automatic mode starts programming a board as soon as its bootloader shows up.
#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

// Who asked for a poll step. Only the timer's steps measure how long a refusal to open a
// bootloader has lasted.
enum class PollTrigger { Timer, HotplugArrival };

void onPollTimer(LoaderState& state, LoaderUi& ui);

// A HID device has just arrived: the same step at once, so that automatic mode does not wait
// for the next tick. Does nothing while an operation runs, as the tick does.
void onHidDeviceArrived(LoaderState& state, LoaderUi& ui);

void checkDevice(LoaderState& state, LoaderUi& ui, PollTrigger trigger = PollTrigger::Timer);

}  // namespace kolbix
