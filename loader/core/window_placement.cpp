/*
 * Decides where the loader's windows open, using monitor rectangles and a remembered position.
 * placeMainWindow tests two corners of the window, then falls back to the nearest monitor by
 * squared distance. Coordinates are widened to 64 bits first, so adding the offsets to an extreme
 * remembered value cannot overflow.
 */
#include "loader/core/window_placement.h"

#include <cstdint>
#include <limits>

namespace kolbix {

namespace {

bool contains(const ScreenRect& rect, int64_t x, int64_t y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

bool onSomeMonitor(const std::vector<ScreenRect>& monitors, int64_t x, int64_t y) {
    for (const ScreenRect& rect : monitors) {
        if (contains(rect, x, y))
            return true;
    }
    return false;
}

// Squared distance from the point to the nearest pixel of the rectangle; 0 inside it.
int64_t distanceSquared(const ScreenRect& rect, int64_t x, int64_t y) {
    // The right and bottom edges lie outside the rectangle, so the nearest pixel there is right -
    // 1: with right = 1920, x = 1920 is at distance 1, not 0.
    int64_t dx = x < rect.left ? rect.left - x : (x >= rect.right ? x - (rect.right - 1) : 0);
    int64_t dy = y < rect.top ? rect.top - y : (y >= rect.bottom ? y - (rect.bottom - 1) : 0);
    return dx * dx + dy * dy;
}

}  // namespace

WindowPosition placeMainWindow(WindowPosition remembered, const std::vector<ScreenRect>& monitors) {
    int64_t x = remembered.x, y = remembered.y;
    if (onSomeMonitor(monitors, x, y) && onSomeMonitor(monitors, x + 180, y + 100)) {
        return remembered;
    }
    const ScreenRect* nearest = nullptr;
    int64_t best = std::numeric_limits<int64_t>::max();
    for (const ScreenRect& rect : monitors) {
        int64_t distance = distanceSquared(rect, x, y);
        // The strict comparison keeps the first monitor in the list when two are equally near.
        if (distance < best) {
            best = distance;
            nearest = &rect;
        }
    }
    if (!nearest)
        return WindowPosition{100, 100};
    // Half of 180 and of 100 is taken off the centre: a monitor from (0, 0) to (1920, 1080) gives
    // (870, 490).
    return WindowPosition{(nearest->left + nearest->right) / 2 - 90,
                          (nearest->top + nearest->bottom) / 2 - 50};
}

WindowPosition firstLogWindowPosition(WindowPosition mainWindow, int mainWindowHeight) {
    return WindowPosition{mainWindow.x, mainWindow.y + mainWindowHeight - 40};
}

}  // namespace kolbix
