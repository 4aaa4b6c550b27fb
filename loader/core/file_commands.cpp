#include "loader/core/file_commands.h"

#include "base/log.h"
#include "loader/core/remote_file.h"

namespace kolbix {

void onOpenCommand(LoaderState& state, LoaderUi& ui) {
    logLine("Open File event");
    if (state.operationState != OpIdle)
        return;
    std::string chosen;
    if (!ui.chooseHexFile(state.file.fileDir, state.file.fileName, &chosen))
        return;
    if (state.operationState != OpIdle) {
        SplitPath split = splitFilePath(chosen);
        state.pendingFile = PendingFile{std::move(split.dir), std::move(split.name),
                                        PendingFile::Origin::OpenCommand};
        logLine("chosen file applies when the operation has ended");
        return;
    }
    useFile(state, ui, splitFilePath(chosen), RememberFile::Always);
}

void applyPendingFile(LoaderState& state, LoaderUi& ui) {
    if (!state.pendingFile || state.operationState != OpIdle)
        return;
    PendingFile pending = std::move(*state.pendingFile);
    state.pendingFile.reset();
    if (pending.origin == PendingFile::Origin::OpenCommand) {
        logLine("chosen file applied: %s%s", pending.dir.c_str(), pending.name.c_str());
        useFile(state, ui, {std::move(pending.dir), std::move(pending.name)}, RememberFile::Always);
        return;
    }
    logLine("remote file command applied: %s%s", pending.dir.c_str(), pending.name.c_str());
    useFile(state, ui, {std::move(pending.dir), std::move(pending.name)},
            RememberFile::WhenReadable);
}

bool dropFiles(LoaderState& state, LoaderUi& ui, const std::vector<std::string>& paths) {
    logLine("drag and drop event, %d files", int(paths.size()));
    if (state.operationState != OpIdle) {
        logLine("drop refused, an operation is running");
        return false;
    }
    LoadedFile previous = state.file;
    for (const std::string& path : paths) {
        logLine("  file: %s", path.c_str());
        if (useFile(state, ui, splitFilePath(path), RememberFile::WhenReadable))
            return true;
    }
    state.file.fileDir = previous.fileDir;
    state.file.fileName = previous.fileName;
    refreshFileStatus(state, ui);
    return false;
}

}  // namespace kolbix
