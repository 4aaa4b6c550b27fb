#pragma once
// The firmware file named by a remote "file:" command. While an operation runs, the image it
// writes from must stay as it is: the command is answered at once from a reading of the file
// aside, and the file becomes the loader's file when the operation has ended.
#include <string>

#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

// The idle form: the file becomes the loader's file and is read into the image; a readable one
// is remembered in the settings. Returns whether it is readable.
bool useRemoteFile(LoaderState& state, LoaderUi& ui, std::string dir, std::string name);

// The form while an operation runs: the file is read into an image of its own, the live image
// stays untouched, and the file waits in state.pendingRemoteFile (a later one replaces it).
// Returns whether it is readable.
bool holdRemoteFile(LoaderState& state, std::string dir, std::string name);

// Once the loader is idle: the file held last, if any, is used as an idle "file:" would.
void applyPendingRemoteFile(LoaderState& state, LoaderUi& ui);

}  // namespace kolbix
