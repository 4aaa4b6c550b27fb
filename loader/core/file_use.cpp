#include "loader/core/file_use.h"

#include "base/log.h"
#include "board/board_context.h"
#include "loader/core/control_rules.h"
#include "loader/core/remembered_settings.h"

namespace kolbix {

void refreshFileStatus(LoaderState& state, LoaderUi& ui) {
    // A running operation writes the board from the image: a file read into it now would
    // change the firmware halfway through.
    if (state.operationState != OpIdle) {
        logLine("file not read, an operation is running");
        return;
    }
    std::string line =
        readFileStatus(state.file, *state.image, [&state] { return currentCodeSize(state.board); });
    ui.setStatusText(line);
    updateControls(state, ui);
}

bool useFile(LoaderState& state, LoaderUi& ui, SplitPath file, RememberFile remember,
             const std::string& elfPath) {
    state.file.fileDir = std::move(file.dir);
    state.file.fileName = std::move(file.name);
    state.file.elfPath = elfPath;
    if (remember == RememberFile::Always)
        rememberFile(state.settings, state.file);
    refreshFileStatus(state, ui);
    const bool readable = state.file.fileReadable;
    if (remember == RememberFile::WhenReadable && readable)
        rememberFile(state.settings, state.file);
    if (remember == RememberFile::Always || (remember == RememberFile::WhenReadable && readable))
        state.settings.flush();
    return readable;
}

SplitPath splitFilePath(const std::string& fullPath) {
    size_t slash = fullPath.find_last_of('/');
    if (slash == std::string::npos)
        return {"", fullPath};
    return {fullPath.substr(0, slash + 1), fullPath.substr(slash + 1)};
}

}  // namespace kolbix
