#pragma once
// The window's ways of choosing the firmware file: the Open command and files dropped on the
// window, and a file chosen while an operation ran.
#include <string>
#include <vector>

#include "loader/core/file_use.h"
#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

// The Open HEX File command. The chosen file is remembered even when it turns out unreadable,
// so the user sees in the status line what they chose. The dialog runs the event loop, and in
// automatic mode a board may be programmed meanwhile: a file chosen while that operation runs
// waits in state.pendingFile until it has ended, so the image it writes from stays as it is.
void onOpenCommand(LoaderState& state, LoaderUi& ui);

// Once the loader is idle: the file chosen last during the operation, if any, is taken as its
// command would have taken it with the loader idle.
void applyPendingFile(LoaderState& state, LoaderUi& ui);

// Files dropped on the window, in the order given: the first readable one becomes the firmware
// file. Returns whether the drop was accepted. Refused while an operation runs, because the
// operation writes the board from the image that a refresh would replace.
bool dropFiles(LoaderState& state, LoaderUi& ui, const std::vector<std::string>& paths);

}  // namespace kolbix
