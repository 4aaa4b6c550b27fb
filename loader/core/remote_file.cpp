/*
 * Takes over a firmware file named by a remote client, at once or for later. useRemoteFile
 * replaces the loader's file even when the new one proves unreadable, but only a readable one
 * reaches the settings. holdRemoteFile reads into a scratch image just to learn the answer, then
 * parks the names in the state.
 */
#include "loader/core/remote_file.h"

#include <memory>
#include <new>
#include <utility>

#include "base/log.h"
#include "board/board_context.h"
#include "loader/core/file_commands.h"
#include "loader/core/remembered_settings.h"

namespace kolbix {

namespace {

// Half a megabyte, taken only for the time of one reading.
bool readsAside(LoaderState& state, const std::string& dir, const std::string& name) {
    // A failed allocation gives null instead of throwing; the file then counts as unreadable but
    // is still held.
    std::unique_ptr<FirmwareImage> scratch(new (std::nothrow) FirmwareImage);
    if (!scratch) {
        logLine("no memory to read the file aside");
        return false;
    }
    LoadedFile probe;
    probe.fileDir = dir;
    probe.fileName = name;
    refreshFileStatus(probe, *scratch, [&state] { return currentCodeSize(state.board); });
    return probe.fileReadable;
}

}  // namespace

bool useRemoteFile(LoaderState& state, LoaderUi& ui, std::string dir, std::string name) {
    state.file.fileDir = std::move(dir);
    state.file.fileName = std::move(name);
    refreshFileStatus(state, ui);
    if (!state.file.fileReadable)
        return false;
    rememberFile(state.settings, state.file);
    state.settings.flush();
    return true;
}

bool holdRemoteFile(LoaderState& state, std::string dir, std::string name) {
    // Must come before the moves below, which take the contents of both strings.
    const bool readable = readsAside(state, dir, name);
    state.pendingFile = PendingFile{std::move(dir), std::move(name), PendingFile::Origin::Remote};
    logLine("remote file command applies when the operation has ended");
    return readable;
}

}  // namespace kolbix
