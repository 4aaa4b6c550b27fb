#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/retry_eintr.h"
#include "platform/linux/sysfs.h"
#include "platform/serial_ports.h"

namespace kolbix::platform {

namespace {

struct BaudConstant {
    unsigned baud;
    speed_t speed;
};

constexpr BaudConstant BAUD_CONSTANTS[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool speedFor(unsigned baud, speed_t* speed) {
    for (const BaudConstant& c : BAUD_CONSTANTS) {
        if (c.baud == baud) {
            *speed = c.speed;
            return true;
        }
    }
    return false;
}

bool productWanted(uint16_t product, const std::vector<uint16_t>& productIds) {
    return std::find(productIds.begin(), productIds.end(), product) != productIds.end();
}

}  // namespace

std::vector<SerialPortInfo> findSerialPortsIn(const std::string& sysRoot, uint16_t vendorId,
                                              const std::vector<uint16_t>& productIds) {
    std::vector<SerialPortInfo> ports;
    const std::string classDir = sysRoot + "/class/tty";
    std::vector<std::string> names = sysfs::listDirectory(classDir);
    std::sort(names.begin(), names.end(), sysfs::naturalLess);
    for (const std::string& name : names) {
        const std::string device = sysfs::resolvePath(classDir + "/" + name + "/device");
        sysfs::UsbDeviceIds usb;
        if (device.empty() || !sysfs::findUsbAncestor(device, sysRoot, &usb) ||
            usb.vendorId != vendorId || !productWanted(usb.productId, productIds)) {
            continue;
        }
        std::string devName;
        if (!sysfs::readUeventValue(classDir + "/" + name + "/uevent", "DEVNAME", &devName) ||
            devName.empty() || devName.find("..") != std::string::npos) {
            devName = name;
        }
        ports.push_back(SerialPortInfo{"/dev/" + devName, name, usb.vendorId, usb.productId});
    }
    return ports;
}

std::vector<SerialPortInfo> findSerialPorts(uint16_t vendorId,
                                            const std::vector<uint16_t>& productIds) {
    return findSerialPortsIn("/sys", vendorId, productIds);
}

static_assert(sizeof(termios) <= sizeof(SerialSettings::bytes), "termios must fit SerialSettings");

int openSerialExclusive(const std::string& nodePath, SerialSettings* found) {
    const int fd = retryEintr(
        [&] { return ::open(nodePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) {
        return -1;
    }
    // Another holder may have asked for exclusive use; root is let through TIOCEXCL, so ask.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        ::close(fd);
        errno = EBUSY;
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        int saved = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    std::memcpy(found->bytes, &settings, sizeof settings);
    return fd;
}

bool setSerialBaudRate(int fd, unsigned baud) {
    speed_t speed;
    if (fd < 0 || !speedFor(baud, &speed)) {
        errno = fd < 0 ? EBADF : EINVAL;
        return false;
    }
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        return false;
    }
    if (::cfsetospeed(&settings, speed) != 0 || ::cfsetispeed(&settings, speed) != 0) {
        return false;
    }
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

bool restoreSerialSettings(int fd, const SerialSettings& settings) {
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    termios saved{};
    std::memcpy(&saved, settings.bytes, sizeof saved);
    return ::tcsetattr(fd, TCSANOW, &saved) == 0;
}

void closeSerialExclusive(int fd) {
    if (fd >= 0) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);  // also releases the flock
    }
}

}  // namespace kolbix::platform
