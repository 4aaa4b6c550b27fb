/*
 * Turns menu and tool commands into calls on the operation sequencer or the window, checking the
 * state again here rather than relying on disabled controls.
 */
#include "loader/core/commands.h"

#include "base/log.h"
#include "loader/core/control_rules.h"
#include "loader/core/loader_texts.h"
#include "loader/core/operation.h"

namespace kolbix {

void onProgramCommand(LoaderState& state, LoaderUi& ui) {
    logLine("Program event");
    if (state.file.fileReadable && state.openDevice)
        beginOperation(state, ui, OpProgram);
}

void onRebootCommand(LoaderState& state, LoaderUi& ui) {
    logLine("Reboot event");
    if (state.openDevice)
        beginOperation(state, ui, OpReboot);
}

void toggleAutoMode(LoaderState& state, LoaderUi& ui) {
    logLine("Auto Button event");
    if (state.operationState != OpIdle)
        return;
    state.autoMode = !state.autoMode;
    logLine("Auto mode: %s", state.autoMode ? "enabled" : "disabled");
    // With a board already open, switching on programs it at once instead of waiting for the next
    // one to be connected.
    if (state.autoMode && state.openDevice) {
        beginOperation(state, ui, OpProgram);
    } else {
        // Reached when the mode went off, or went on with no board open.
        updateControls(state, ui);
    }
}

void onAboutCommand(LoaderUi& ui) {
    MessageBoxRequest about;
    about.title = ABOUT_TITLE;
    about.text = ABOUT_TEXT;
    about.icon = MessageIcon::Information;
    about.buttons = MessageButtons::Ok;
    ui.showMessageBox(about);
}

}  // namespace kolbix
