/*
 * Maps a situation and a board's code size to an embedded picture number, and times how long a
 * result stays up. endOperation shows the result and starts the one-shot redraw timer; its expiry
 * reaches onRedrawTimer, which picks the idle picture by whether a board is open then.
 */
#include "loader/core/picture_rules.h"

#include "base/log.h"
#include "board/board_context.h"
#include "loader/core/control_rules.h"
#include "loader/core/file_commands.h"

namespace kolbix {

int firstPictureOfSet(int32_t codeSize) {
    switch (codeSize) {
        case 15872:
            return 10;  // Wisp
        case 32256:
            return 20;  // Fjord
        case 63488:
            return 35;  // Pebble
        case 131072:
            return 25;  // Spire
        case 262144:
        case 524288:
            return 30;  // Summit
        default:
            return 15;  // the larger AVR boards and anything unknown
    }
}

namespace {
bool showsBoard(int kind) {
    return kind >= BoardReady && kind <= RebootOk;
}
}  // namespace

int pictureNumberFor(int kind, int32_t codeSize) {
    if (!showsBoard(kind))
        return NoBoard;
    // RebootFailed on a board of code size 32256 gives 20 + (13 - 10) = 23.
    return firstPictureOfSet(codeSize) + (kind - BoardReady);
}

void showPicture(LoaderState& state, LoaderUi& ui, int kind) {
    // Only the board pictures need the code size, which may touch the settings.
    int32_t codeSize = showsBoard(kind) ? currentCodeSize(state.board) : 0;
    ui.showPictureNumber(pictureNumberFor(kind, codeSize));
}

void endOperation(LoaderState& state, LoaderUi& ui, int kind, int milliseconds) {
    logLine("end operation");
    state.operationState = OpIdle;
    updateControls(state, ui);
    showPicture(state, ui, kind);
    if (ui.isTimerRunning(LoaderTimer::Redraw))
        ui.stopTimer(LoaderTimer::Redraw);
    // While this timer runs, polling leaves the picture alone when a board comes or goes, so the
    // result stays readable for its full time.
    ui.startTimer(LoaderTimer::Redraw, milliseconds, true);
    logLine("redraw timer set, image %d to show for %d ms", kind, milliseconds);
    applyPendingFile(state, ui);
}

void onRedrawTimer(LoaderState& state, LoaderUi& ui) {
    if (state.operationState != OpIdle)
        return;
    if (state.openDevice) {
        logLine("redraw, image 10");
        showPicture(state, ui, BoardReady);
    } else {
        logLine("redraw, image 9");
        showPicture(state, ui, NoBoard);
    }
}

}  // namespace kolbix
