/*
 * Decides which firmware file is current and has it read into the shared image. Open and drop put
 * a directory and name into state.file, then call refreshFileStatus to read that file and update
 * the window. A file chosen while an operation runs waits in state.pendingFile, and
 * applyPendingFile takes it once operationState is OpIdle again.
 */
#include "loader/core/file_commands.h"

#include "base/log.h"
#include "board/board_context.h"
#include "loader/core/control_rules.h"
#include "loader/core/remembered_settings.h"
#include "loader/core/remote_file.h"

namespace kolbix {

void refreshFileStatus(LoaderState& state, LoaderUi& ui) {
    // A running operation writes the board from the image: a file read into it now would
    // change the firmware halfway through.
    if (state.operationState != OpIdle) {
        logLine("file not read, an operation is running");
        return;
    }
    std::string line = refreshFileStatus(state.file, *state.image,
                                         [&state] { return currentCodeSize(state.board); });
    ui.setStatusText(line);
    updateControls(state, ui);
}

SplitPath splitFilePath(const std::string& fullPath) {
    // The slash stays with the directory, so dir + name gives the path back: "/tmp/a.hex" becomes
    // "/tmp/" and "a.hex", while a bare "a.hex" gets an empty dir.
    size_t slash = fullPath.find_last_of('/');
    if (slash == std::string::npos)
        return {"", fullPath};
    return {fullPath.substr(0, slash + 1), fullPath.substr(slash + 1)};
}

namespace {
void setFile(LoaderState& state, const std::string& fullPath) {
    SplitPath split = splitFilePath(fullPath);
    state.file.fileDir = split.dir;
    state.file.fileName = split.name;
}

void useOpenedFile(LoaderState& state, LoaderUi& ui, const std::string& dir,
                   const std::string& name) {
    state.file.fileDir = dir;
    state.file.fileName = name;
    // Stored before the file is read, so an unreadable choice is remembered too.
    rememberFile(state.settings, state.file);
    refreshFileStatus(state, ui);
    state.settings.flush();
}
}  // namespace

void onOpenCommand(LoaderState& state, LoaderUi& ui) {
    logLine("Open File event");
    if (state.operationState != OpIdle)
        return;
    std::string chosen;
    if (!ui.chooseHexFile(state.file.fileDir, state.file.fileName, &chosen))
        return;
    SplitPath split = splitFilePath(chosen);
    // The check before the dialog is out of date by now, so the state is tested again. A new
    // choice replaces one already waiting.
    if (state.operationState != OpIdle) {
        state.pendingFile = PendingFile{std::move(split.dir), std::move(split.name),
                                        PendingFile::Origin::OpenCommand};
        logLine("chosen file applies when the operation has ended");
        return;
    }
    useOpenedFile(state, ui, split.dir, split.name);
}

void applyPendingFile(LoaderState& state, LoaderUi& ui) {
    if (!state.pendingFile || state.operationState != OpIdle)
        return;
    // Taken out and cleared before use, so the same choice cannot be applied twice.
    PendingFile pending = std::move(*state.pendingFile);
    state.pendingFile.reset();
    if (pending.origin == PendingFile::Origin::OpenCommand) {
        logLine("chosen file applied: %s%s", pending.dir.c_str(), pending.name.c_str());
        useOpenedFile(state, ui, pending.dir, pending.name);
        return;
    }
    logLine("remote file command applied: %s%s", pending.dir.c_str(), pending.name.c_str());
    useRemoteFile(state, ui, std::move(pending.dir), std::move(pending.name));
}

bool dropFiles(LoaderState& state, LoaderUi& ui, const std::vector<std::string>& paths) {
    logLine("drag and drop event, %d files", int(paths.size()));
    if (state.operationState != OpIdle) {
        logLine("drop refused, an operation is running");
        return false;
    }
    // Each attempt below overwrites dir and name, so the old ones are kept in case no dropped file
    // is readable.
    LoadedFile previous = state.file;
    for (const std::string& path : paths) {
        logLine("  file: %s", path.c_str());
        setFile(state, path);
        refreshFileStatus(state, ui);
        if (state.file.fileReadable) {
            rememberFile(state.settings, state.file);
            state.settings.flush();
            return true;
        }
    }
    // The old names are restored and that file is read again, because the attempts read other
    // files into the image. An empty list ends here too.
    state.file.fileDir = previous.fileDir;
    state.file.fileName = previous.fileName;
    refreshFileStatus(state, ui);
    return false;
}

}  // namespace kolbix
