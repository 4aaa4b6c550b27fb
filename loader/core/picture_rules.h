#pragma once
// Which status picture a situation shows, and how long a result picture stays up.
#include <cstdint>

#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"
#include "loader/core/picture_kind.h"

namespace kolbix {

// The first picture of the set drawn for a board of this code size.
int firstPictureOfSet(int32_t codeSize);

// The embedded picture number for `kind` on a board of this code size; NoBoard (and any value
// outside BoardReady..RebootOk) is picture 9 whatever the board.
int pictureNumberFor(int kind, int32_t codeSize);

// Shows the picture for `kind` and the current board. Asks for the code size afresh, so a
// board of another model that came online shows its own set.
void showPicture(LoaderState& state, LoaderUi& ui, int kind);

// Ends the running operation and keeps its result picture up for `milliseconds`.
void endOperation(LoaderState& state, LoaderUi& ui, int kind, int milliseconds);

// Expiry of the redraw timer: back to the idle picture unless an operation runs.
void onRedrawTimer(LoaderState& state, LoaderUi& ui);

}  // namespace kolbix
