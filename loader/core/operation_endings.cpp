/*
 * Ends a running operation that failed: automatic mode goes off, the dialog closes and
 * endOperation shows the result picture.
 */
#include "loader/core/operation_endings.h"

#include "base/log.h"
#include "loader/core/device_access.h"
#include "loader/core/picture_kind.h"
#include "loader/core/picture_rules.h"

namespace kolbix {

void failOperation(LoaderState& state, LoaderUi& ui, int picture, int milliseconds) {
    state.autoMode = false;
    ui.hideProgress();
    endOperation(state, ui, picture, milliseconds);
}

// The online test decides whether the board is also released, so a board still there stays open.
void failOnWriteError(LoaderState& state, LoaderUi& ui) {
    logLine("program: write error");
    if (openDeviceOnline(state) < 0)
        releaseOpenDevice(state);
    failOperation(state, ui, DownloadError, DOWNLOAD_ERROR_MS);
}

}  // namespace kolbix
