#pragma once
// Where the main window opens, given the monitors of the moment.
#include <vector>

#include "loader/core/remembered_settings.h"

namespace kolbix {

// A monitor's full rectangle (not its work area); right and bottom lie just outside it.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The remembered position stands when the window's corners (x, y) and (x + 180, y + 100) both
// lie on a monitor; otherwise the window is centred on the monitor nearest to (x, y), or put at
// (100, 100) when there is no monitor at all.
WindowPosition placeMainWindow(WindowPosition remembered, const std::vector<ScreenRect>& monitors);

// The log window's first position: its left edge at the main window's, its top 40 pixels above
// the main window's bottom edge.
WindowPosition firstLogWindowPosition(WindowPosition mainWindow, int mainWindowHeight);

}  // namespace kolbix
