#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/hid_io.h"

namespace kolbix::platform {

int openHidNode(const std::string& nodePath, bool nonBlocking) {
    int flags = O_RDWR | O_CLOEXEC | O_NOCTTY;
    if (nonBlocking) {
        flags |= O_NONBLOCK;
    }
    int fd;
    do {
        fd = ::open(nodePath.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t writeHidReport(int fd, const uint8_t* report, size_t length) {
    ssize_t n;
    do {
        n = ::write(fd, report, length);
    } while (n < 0 && errno == EINTR);
    return n;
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
    int result;
    do {
        result = ::ioctl(fd, HIDIOCSFEATURE(length), report);
    } while (result < 0 && errno == EINTR);
    return result < 0 ? -1 : 0;
}

ssize_t readHidReport(int fd, uint8_t* buffer, size_t capacity) {
    ssize_t n;
    do {
        n = ::read(fd, buffer, capacity);
    } while (n < 0 && errno == EINTR);
    return n;
}

void closeHidNode(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace kolbix::platform
