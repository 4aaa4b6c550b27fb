#include "platform/udev_progress.h"

namespace kolbix::platform {

// Windows has no udev: a device's access is settled once its interface is announced.
bool udevStillSettingUp(const std::string&, const std::string&) {
    return false;
}

}  // namespace kolbix::platform
