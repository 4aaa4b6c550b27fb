#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "base/retry_eintr.h"
#include "platform/linux/hid_io.h"
#include "platform/linux/sysfs.h"

namespace kolbix::platform {

namespace {

// The sysfs directory of the character device behind fd, canonical; "" when there is none.
// It names the HID device instance, which the kernel numbers anew for every device, so it
// tells a device from the next one to get the same hidraw number.
std::string sysfsDeviceOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
        return "";
    }
    return sysfs::resolvePath("/sys/dev/char/" + std::to_string(major(status.st_rdev)) + ":" +
                              std::to_string(minor(status.st_rdev)));
}

bool isListedDevice(int fd, const HidDeviceInfo& device) {
    hidraw_devinfo info{};
    if (::ioctl(fd, HIDIOCGRAWINFO, &info) != 0) {
        return false;
    }
    if (info.bustype != device.busType || static_cast<uint16_t>(info.vendor) != device.vendorId ||
        static_cast<uint16_t>(info.product) != device.productId) {
        return false;
    }
    return !device.sysfsPath.empty() && sysfsDeviceOf(fd) == device.sysfsPath;
}

}  // namespace

int openHidNode(const std::string& nodePath, bool nonBlocking) {
    int flags = O_RDWR | O_CLOEXEC | O_NOCTTY;
    if (nonBlocking) {
        flags |= O_NONBLOCK;
    }
    return retryEintr([&] { return ::open(nodePath.c_str(), flags); });
}

int openListedHidDevice(const HidDeviceInfo& device, bool nonBlocking) {
    const int fd = openHidNode(device.nodePath, nonBlocking);
    if (fd < 0) {
        return -1;
    }
    if (!isListedDevice(fd, device)) {
        closeHidNode(fd);
        errno = ENODEV;
        return -1;
    }
    return fd;
}

ssize_t writeHidReport(int fd, const uint8_t* report, size_t length) {
    return retryEintr([&] { return ::write(fd, report, length); });
}

bool hidNodePresent(int fd) {
    if (fd < 0) {
        return false;
    }
    hidraw_devinfo info{};
    return ::ioctl(fd, HIDIOCGRAWINFO, &info) == 0;
}

int sendHidFeatureReport(int fd, const uint8_t* report, size_t length) {
    // The ioctl number carries the length in its size field, which has 14 bits.
    if (report == nullptr || length == 0 || length > _IOC_SIZEMASK) {
        errno = EINVAL;
        return -1;
    }
    const int result = retryEintr([&] { return ::ioctl(fd, HIDIOCSFEATURE(length), report); });
    return result < 0 ? -1 : 0;
}

ssize_t readHidReport(int fd, uint8_t* buffer, size_t capacity) {
    return retryEintr([&] { return ::read(fd, buffer, capacity); });
}

int lockHidNode(int fd) {
    return retryEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
}

void closeHidNode(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace kolbix::platform
