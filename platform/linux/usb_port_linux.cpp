#include "platform/linux/sysfs.h"
#include "platform/usb_port.h"

namespace kolbix::platform {

namespace {

std::string portOfClassDevice(const std::string& deviceClass, const std::string& nodePath) {
    const size_t slash = nodePath.rfind('/');
    const std::string name = slash == std::string::npos ? nodePath : nodePath.substr(slash + 1);
    const std::string resolved = sysfs::resolvePath("/sys/class/" + deviceClass + "/" + name);
    return resolved.empty() ? std::string() : usbPortOfSysfsPath(resolved);
}

}  // namespace

std::string usbPortOfTty(const std::string& nodePath) {
    return portOfClassDevice("tty", nodePath);
}

std::string usbPortOfHidraw(const std::string& nodePath) {
    return portOfClassDevice("hidraw", nodePath);
}

std::string usbPortOfHidDevice(const HidDeviceInfo& device) {
    return usbPortOfSysfsPath(device.sysfsPath);
}

}  // namespace kolbix::platform
