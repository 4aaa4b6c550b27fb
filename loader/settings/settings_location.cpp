/*
 * Works out the settings paths from the two environment values alone, without touching the disk.
 */
#include "loader/settings/settings_location.h"

namespace kolbix {

SettingsFiles settingsFilesFor(const char* xdgConfigHome, const char* home) {
    SettingsFiles files;
    // Testing for a leading slash rejects an empty value as well as a relative one, and both fall
    // back to the home folder.
    if (xdgConfigHome && xdgConfigHome[0] == '/') {
        files.userDir = xdgConfigHome;
    } else {
        files.userDir = std::string(home && home[0] ? home : "") + "/.config";
    }
    files.userFile = files.userDir + "/kolbix.conf";
    files.machineFile = "/etc/kolbix.conf";
    return files;
}

}  // namespace kolbix
