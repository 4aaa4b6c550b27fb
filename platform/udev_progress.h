#pragma once
// Whether udev is still busy with a device node that has just appeared. devtmpfs creates the
// node at once, owned by root; udevd applies the rules (the seat user's access among them) a
// moment later, which under load can take longer than a poll period or two.
#include <string>

namespace kolbix {
namespace platform {

// True while udevd runs (its control socket is in `udevRunDir`) and has not yet recorded the
// character device `node` in its database, i.e. its rules have not run for it yet, or still has
// events queued (the record may then be an earlier device's with the same numbers). False when
// udevd does not run, the node is not there or not a character device, or udev is done with it.
bool udevStillSettingUp(const std::string& node, const std::string& udevRunDir = "/run/udev");

}  // namespace platform
}  // namespace kolbix
