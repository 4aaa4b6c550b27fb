#pragma once
// The firmware file named by a remote "file:" command. While an operation runs, the image it
// writes from must stay as it is: the command is answered at once from a reading of the file
// aside, and the file becomes the loader's file when the operation has ended.
#include <string>

#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

// The form while an operation runs: the file is read into an image of its own, the live image
// stays untouched, and the file waits in state.pendingFile (a later one replaces it) until
// applyPendingFile (file_commands.h). Returns whether it is readable.
bool holdRemoteFile(LoaderState& state, std::string dir, std::string name);

}  // namespace kolbix
