#include <cerrno>

#include "platform/device_errors.h"

namespace kolbix::platform {

// A board that leaves while a report is on its way fails the transfer with a protocol error
// (or no device) a moment before its node goes.
bool errnoMeansDeviceGone(int error) {
    return error == ENODEV || error == ESHUTDOWN || error == ENOENT || error == EPROTO;
}

}  // namespace kolbix::platform
