#include "loader/core/remote_file.h"

#include <memory>
#include <new>
#include <utility>

#include "base/log.h"
#include "board/board_context.h"

namespace kolbix {

namespace {

// Half a megabyte, taken at the first reading aside; the reader clears it each time.
bool readsAside(LoaderState& state, const std::string& dir, const std::string& name) {
    if (!state.asideImage)
        state.asideImage.reset(new (std::nothrow) FirmwareImage);
    if (!state.asideImage) {
        logLine("no memory to read the file aside");
        return false;
    }
    LoadedFile probe;
    probe.fileDir = dir;
    probe.fileName = name;
    readFileStatus(probe, *state.asideImage, [&state] { return currentCodeSize(state.board); });
    return probe.fileReadable;
}

}  // namespace

bool holdRemoteFile(LoaderState& state, std::string dir, std::string name) {
    // Must come before the moves below, which take the contents of both strings.
    const bool readable = readsAside(state, dir, name);
    state.pendingFile = PendingFile{std::move(dir), std::move(name), PendingFile::Origin::Remote};
    logLine("remote file command applies when the operation has ended");
    return readable;
}

}  // namespace kolbix
