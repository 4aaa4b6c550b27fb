#include "loader/core/polling.h"

#include "firmware/log.h"
#include "loader/core/file_commands.h"

namespace kolbix {

void onPollTimer(LoaderState& state, LoaderUi& ui) {
    if (state.operationState != OpIdle)
        return;
    if (!state.file.fileName.empty()) {
        int64_t time = getFileModifiedTime(state.file.fileDir, state.file.fileName);
        if (time != state.file.fileModifiedTime) {
            logLine("file changed");
            refreshFileStatus(state, ui);
        }
    }
    checkDevice(state, ui);
}

// Finding bootloaders arrives with the device polling work.
void checkDevice(LoaderState&, LoaderUi&) {}

}  // namespace kolbix
