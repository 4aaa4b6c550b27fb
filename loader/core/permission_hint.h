#pragma once
// Telling the user about a bootloader the device layer can see but may not open: once per
// appearance of the board, and only when the refusal lasts. Right after a node appears, udev
// may not have given it its permissions yet, and a board refused in that moment is opened by
// the next poll; telling the user about it would send them looking for a fault that is not
// there.
#include <string>

namespace kolbix {

struct LoaderState;
class LoaderUi;

struct PermissionHint {
    std::string node;      // the refused bootloader waiting for confirmation; empty when none
    int refusedTicks = 0;  // poll timer ticks that have found it refused since it was reported
};

// Poll timer ticks a refusal must last before the user is told (at least one full period).
constexpr int PERMISSION_HINT_TICKS = 2;

constexpr const char* PERMISSION_HINT_TITLE = "Board Permission Error";

// The message box text for a refused bootloader at `node`.
std::string permissionHintText(const std::string& node);

// After a search for a bootloader: notes a newly refused board and tells the user once its
// refusal has lasted (poll ticks after udev has run its rules for the node) and no other board
// is open. `timerTick` is false for searches started by a
// hot-plug notification, which come too close together to measure how long a refusal lasts.
void notePermissionRefusal(LoaderState& state, LoaderUi& ui, bool timerTick);

}  // namespace kolbix
