#pragma once
// What the menu items and tools of the four switched commands should look like.

namespace kolbix {

struct ControlStates {
    bool openEnabled = false;
    bool programEnabled = false;
    bool rebootEnabled = false;
    bool autoEnabled = false;
    // False while the file is unreadable or an operation runs: the Automatic Mode check mark
    // and tool picture then stay as they were.
    bool autoMarkUpdated = false;
    bool autoChecked = false;
    int autoToolPicture = 7;  // 6 while automatic mode is on, 7 while it is off

    bool operator==(const ControlStates& other) const {
        return openEnabled == other.openEnabled && programEnabled == other.programEnabled &&
               rebootEnabled == other.rebootEnabled && autoEnabled == other.autoEnabled &&
               autoMarkUpdated == other.autoMarkUpdated && autoChecked == other.autoChecked &&
               autoToolPicture == other.autoToolPicture;
    }
};

}  // namespace kolbix
