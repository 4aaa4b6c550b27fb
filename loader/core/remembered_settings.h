#pragma once
// What the loader keeps in the settings between runs: window position and firmware file.
#include "base/settings_store.h"
#include "firmware/loaded_file.h"

namespace kolbix {

struct WindowPosition {
    int x = 100;
    int y = 100;
    bool operator==(const WindowPosition& other) const { return x == other.x && y == other.y; }
};

// "pos_x" and "pos_y", 100 each when absent or not numbers.
WindowPosition readWindowPosition(SettingsStore& settings);
void saveWindowPosition(SettingsStore& settings, WindowPosition position);

// "dir" and "file" (empty when absent), and the file's modification time as it is now.
void readRememberedFile(SettingsStore& settings, LoadedFile& file);
// Writes "dir" and "file"; the caller flushes.
void rememberFile(SettingsStore& settings, const LoadedFile& file);

}  // namespace kolbix
