/*
 * Keeps the window position and the firmware file's directory and name in a SettingsStore. The
 * file's modification time is not stored but looked up again on reading.
 */
#include "loader/core/remembered_settings.h"

#include <climits>

namespace kolbix {

namespace {
int readCoordinate(SettingsStore& settings, const char* key) {
    long value = 100;
    // Where long is wider than int, the range must be tested before the cast: a stored 3000000000
    // gives 100, not some other coordinate.
    if (!settings.readLong(key, &value) || value < INT_MIN || value > INT_MAX)
        return 100;
    return int(value);
}
}  // namespace

WindowPosition readWindowPosition(SettingsStore& settings) {
    WindowPosition position;
    position.y = readCoordinate(settings, "pos_y");
    position.x = readCoordinate(settings, "pos_x");
    return position;
}

void saveWindowPosition(SettingsStore& settings, WindowPosition position) {
    settings.writeLong("pos_x", position.x);
    settings.writeLong("pos_y", position.y);
    // Flushed here, unlike in rememberFile, which leaves that to its caller.
    settings.flush();
}

void readRememberedFile(SettingsStore& settings, LoadedFile& file) {
    std::string dir, name;
    settings.readString("dir", &dir);
    settings.readString("file", &name);
    file.fileDir = dir;
    file.fileName = name;
    file.fileModifiedTime = getFileModifiedTime(file.fileDir, file.fileName);
}

void rememberFile(SettingsStore& settings, const LoadedFile& file) {
    settings.writeString("dir", file.fileDir);
    settings.writeString("file", file.fileName);
}

}  // namespace kolbix
