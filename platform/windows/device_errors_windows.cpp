#include <cerrno>

#include "platform/device_errors.h"

namespace kolbix::platform {

// The Windows backend reports a device that has gone (ERROR_DEVICE_NOT_CONNECTED and its kin)
// as ENODEV, as the Linux one does.
bool errnoMeansDeviceGone(int error) {
    return error == ENODEV || error == ENOENT || error == EPROTO;
}

}  // namespace kolbix::platform
