#pragma once
// Where the loader's settings live on Linux: a per-user file in the XDG configuration folder and
// a machine-wide file that is only ever read.
#include <string>

namespace kolbix {

struct SettingsFiles {
    std::string userDir;      // created before the first save, because saving needs it
    std::string userFile;     // <userDir>/kolbix.conf
    std::string machineFile;  // /etc/kolbix.conf
};

// `xdgConfigHome` and `home` are the values of XDG_CONFIG_HOME and HOME (null when unset). A
// relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
SettingsFiles settingsFilesFor(const char* xdgConfigHome, const char* home);

}  // namespace kolbix
