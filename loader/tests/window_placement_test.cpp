/*
 * Checks where windows are placed and how positions pass through the settings store. The placement
 * cases feed remembered positions and monitor layouts to placeMainWindow; the settings cases use
 * an in-memory store, so no window or file is involved.
 */
#include "loader/core/window_placement.h"

#include <gtest/gtest.h>

#include "base/settings_store.h"
#include "loader/core/remembered_settings.h"

namespace kolbix {
namespace {

// The numbers are left, top, right and bottom, with right and bottom just outside the monitor.
const std::vector<ScreenRect> ONE_MONITOR = {{0, 0, 1920, 1080}};
// A second monitor to the right of the first, of another height.
const std::vector<ScreenRect> TWO_MONITORS = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
// A second monitor to the left of the primary one, at negative coordinates.
const std::vector<ScreenRect> LEFT_AND_PRIMARY = {{-1280, 0, 0, 1024}, {0, 0, 1920, 1080}};

TEST(WindowPlacement, KeepsOrCentresTheRememberedPosition) {
    struct Case {
        const char* situation;
        const std::vector<ScreenRect>* monitors;
        WindowPosition remembered;
        WindowPosition expected;
    };
    const std::vector<ScreenRect> none;
    // The expected values follow from a window of 180 by 100: centred on the first monitor it sits
    // at (1920 - 180) / 2 = 870 and (1080 - 100) / 2 = 490. From x 1739 its corner is at 1919, the
    // last column; from 1740 it is at 1920, outside.
    const Case cases[] = {
        {"on the monitor", &ONE_MONITOR, {100, 100}, {100, 100}},
        {"far left of the monitor", &ONE_MONITOR, {-2000, 50}, {870, 490}},
        {"lower corner off the monitor", &ONE_MONITOR, {1800, 1000}, {870, 490}},
        {"lower corner on the last pixel", &ONE_MONITOR, {1739, 979}, {1739, 979}},
        {"lower corner just outside", &ONE_MONITOR, {1740, 979}, {870, 490}},
        {"spanning both monitors", &TWO_MONITORS, {1800, 100}, {1800, 100}},
        {"beyond the right monitor", &TWO_MONITORS, {4000, 500}, {2470, 462}},
        {"below the right monitor's bottom", &TWO_MONITORS, {2000, 1000}, {2470, 462}},
        {"below the left monitor", &TWO_MONITORS, {100, 1200}, {870, 490}},
        {"on the monitor at negative x", &LEFT_AND_PRIMARY, {-1000, 100}, {-1000, 100}},
        {"left of the monitor at negative x", &LEFT_AND_PRIMARY, {-2000, 50}, {-730, 462}},
        {"no monitor at all", &none, {-2000, 50}, {100, 100}},
    };
    // When a position is rejected, the window is centred on the monitor near it: on the right one,
    // x is 1920 + (1280 - 180) / 2 = 2470 and y is (1024 - 100) / 2 = 462.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        WindowPosition placed = placeMainWindow(c.remembered, *c.monitors);
        EXPECT_EQ(placed.x, c.expected.x);
        EXPECT_EQ(placed.y, c.expected.y);
    }
}

TEST(WindowPlacement, TheLogWindowFirstOpensOverTheMainWindowsLowerEdge) {
    // Same x as the main window, and 40 pixels above its lower edge: 100 + 250 - 40 = 310.
    WindowPosition first = firstLogWindowPosition({100, 100}, 250);
    EXPECT_EQ(first, (WindowPosition{100, 310}));
}

TEST(RememberedSettings, AbsentOrMalformedPositionsGiveTheDefault) {
    MemorySettingsStore settings;
    EXPECT_EQ(readWindowPosition(settings), (WindowPosition{100, 100}));
    settings.values["pos_x"] = "left";
    settings.values["pos_y"] = "99999999999";  // does not fit a coordinate
    EXPECT_EQ(readWindowPosition(settings), (WindowPosition{100, 100}));
    // A position off every usual screen is still returned as stored; reading only parses, and the
    // fit to the monitors is placeMainWindow's work.
    settings.values["pos_x"] = "-2000";
    settings.values["pos_y"] = "50";
    EXPECT_EQ(readWindowPosition(settings), (WindowPosition{-2000, 50}));
}

TEST(RememberedSettings, TheWindowPositionIsWrittenAndSaved) {
    MemorySettingsStore settings;
    saveWindowPosition(settings, {870, 490});
    EXPECT_EQ(settings.values["pos_x"], "870");
    EXPECT_EQ(settings.values["pos_y"], "490");
    // One flush covers both coordinates.
    EXPECT_EQ(settings.flushCount, 1);
}

}  // namespace
}  // namespace kolbix
