/*
 * Derives the complete set of control states from the loader state on each call, keeping nothing
 * between calls, and hands it to the UI to apply.
 */
#include "loader/core/control_rules.h"

namespace kolbix {

ControlStates controlStatesFor(const LoaderState& state) {
    ControlStates states;
    if (state.operationState != OpIdle)
        return states;  // everything off while it runs
    bool readable = state.file.fileReadable;
    bool online = state.openDevice != nullptr;
    states.openEnabled = true;
    // With a readable file but no board, Open and Automatic Mode are enabled, Program and Reboot
    // are not.
    states.programEnabled = readable && online;
    states.rebootEnabled = online;
    states.autoEnabled = readable;
    states.autoMarkUpdated = readable;
    states.autoChecked = state.autoMode;
    states.autoToolPicture = state.autoMode ? 6 : 7;
    return states;
}

void updateControls(const LoaderState& state, LoaderUi& ui) {
    ui.applyControlStates(controlStatesFor(state));
}

}  // namespace kolbix
