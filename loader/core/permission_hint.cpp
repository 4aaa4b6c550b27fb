#include "loader/core/permission_hint.h"

#include "base/log.h"
#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

namespace kolbix {

std::string permissionHintText(const std::string& node) {
    return "A Kolbix board in bootloader mode was found at\n" + node +
           ",\nbut this user has no permission to open it.\n\n"
           "Install the udev rules once (udev/60-kolbix.rules,\n"
           "see the README), then unplug and replug the board.\n";
}

void notePermissionRefusal(LoaderState& state, LoaderUi& ui, bool timerTick) {
    HidAccess& access = state.hid;
    PermissionHint& hint = state.permissionHint;
    if (access.deniedNodeIsNew) {
        access.deniedNodeIsNew = false;
        hint.node = access.deniedNode;
        hint.refusedTicks = 0;
    }
    if (hint.node.empty())
        return;
    if (access.deniedNode != hint.node) {
        // Opened after all, or gone: nothing to tell.
        hint = PermissionHint{};
        return;
    }
    // udev may take longer than the ticks to give a new node its permissions: until it has run
    // its rules for the node, the refusal says nothing about them.
    if (timerTick && !(state.udevStillSettingUp && state.udevStillSettingUp(hint.node)))
        ++hint.refusedTicks;
    if (state.openDevice)
        return;  // another board is being served: tell once it has gone
    if (hint.refusedTicks < PERMISSION_HINT_TICKS)
        return;
    // Cleared before the box opens: poll ticks go on while it is open and must not open another.
    std::string node = hint.node;
    hint = PermissionHint{};
    logLine("no permission to open the bootloader at %s, telling the user", node.c_str());
    MessageBoxRequest box;
    box.title = PERMISSION_HINT_TITLE;
    box.text = permissionHintText(node);
    box.icon = MessageIcon::Warning;
    box.buttons = MessageButtons::Ok;
    ui.showMessageBox(box);
}

}  // namespace kolbix
