#include "platform/udev_progress.h"

namespace kolbix::platform {

// Windows announces a device interface once its driver has set it up: nothing is half ready.
bool udevStillSettingUp(const std::string&, const std::string&) {
    return false;
}

}  // namespace kolbix::platform
