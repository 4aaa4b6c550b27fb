#pragma once
// The 250 ms poll step: notices a changed firmware file and bootloaders coming and going, and in
// automatic mode starts programming a board as soon as its bootloader shows up.
#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

// Who asked for a poll step. Only the timer's steps measure how long a refusal to open a
// bootloader has lasted.
enum class PollTrigger { Timer, HotplugArrival };

// What the poll timer's handler and a hot-plug arrival do (the arrival so that automatic mode
// need not wait for the next tick; while an operation runs the step does nothing): the step runs
// once they have returned, as a call queued on the event loop, never in them. GLib does not
// fire a source again while its own handler runs, so a message box opened by a step run there
// (a file too large, a board back too soon, a refused board) would stop the ticks that notice
// the board or the file change before the user answers. At most one step waits at a time.
void queuePollStep(LoaderState& state, LoaderUi& ui, PollTrigger trigger);

void checkDevice(LoaderState& state, LoaderUi& ui, PollTrigger trigger = PollTrigger::Timer);

}  // namespace kolbix
