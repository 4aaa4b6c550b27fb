#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/udev_progress.h"

namespace kolbix {
namespace platform {

bool udevStillSettingUp(const std::string& node, const std::string& udevRunDir) {
    if (::access((udevRunDir + "/control").c_str(), F_OK) != 0)
        return false;
    struct stat status {};
    if (::stat(node.c_str(), &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    // udevd writes this entry once the device's rules have run, and removes it with the device.
    const std::string entry = udevRunDir + "/data/c" + std::to_string(major(status.st_rdev)) + ":" +
                              std::to_string(minor(status.st_rdev));
    if (::access(entry.c_str(), F_OK) != 0)
        return true;
    // A board that left and came back gets the same numbers. While udevd still has events to
    // work through (the queue file), the entry may be the one of the node that left, whose
    // removal udevd has not reached yet.
    return ::access((udevRunDir + "/queue").c_str(), F_OK) == 0;
}

}  // namespace platform
}  // namespace kolbix
