#include <algorithm>
#include <cstdlib>

#include "platform/hid_enumeration.h"
#include "platform/linux/hidraw_sysfs.h"
#include "platform/linux/sysfs.h"

namespace kolbix::platform {

namespace {

// Hexadecimal digits only, at most maxValue: the kernel writes the fields zero-padded, so a
// sign, a space or a field too wide is not an id.
bool parseHexField(const std::string& text, unsigned long maxValue, unsigned long* value) {
    if (text.empty() || text.size() > 8 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    *value = std::strtoul(text.c_str(), nullptr, 16);
    return *value <= maxValue;
}

}  // namespace

bool parseHidId(const std::string& text, uint32_t* bus, uint16_t* vendor, uint16_t* product) {
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    unsigned long b = 0, v = 0, p = 0;
    if (!parseHexField(text.substr(0, first), 0xFFFFFFFFul, &b) ||
        !parseHexField(text.substr(first + 1, second - first - 1), 0xFFFF, &v) ||
        !parseHexField(text.substr(second + 1), 0xFFFF, &p)) {
        return false;
    }
    *bus = static_cast<uint32_t>(b);
    *vendor = static_cast<uint16_t>(v);
    *product = static_cast<uint16_t>(p);
    return true;
}

bool isHidrawName(const std::string& name) {
    return name.size() > 6 && name.compare(0, 6, "hidraw") == 0 &&
           name.find_first_not_of("0123456789", 6) == std::string::npos;
}

bool readHidIds(const std::string& sysRoot, const std::string& name, HidDeviceInfo* device) {
    HidDeviceInfo& info = *device;
    info = HidDeviceInfo();
    const std::string classLink = sysRoot + "/class/hidraw/" + name;
    info.sysfsPath = sysfs::resolvePath(classLink);
    const bool resolved = !info.sysfsPath.empty();
    if (!resolved) {
        info.sysfsPath = classLink;
    }
    std::string devName;
    if (!sysfs::readUeventValue(info.sysfsPath + "/uevent", "DEVNAME", &devName) ||
        devName.empty() || devName.find("..") != std::string::npos) {
        devName = name;
    }
    info.nodePath = "/dev/" + devName;
    std::string hidId;
    return resolved &&
           sysfs::readUeventValue(info.sysfsPath + "/device/uevent", "HID_ID", &hidId) &&
           parseHidId(hidId, &info.busType, &info.vendorId, &info.productId);
}

void readHidDetails(const std::string& sysRoot, HidDeviceInfo* info) {
    const std::string hidDevice = sysfs::resolvePath(info->sysfsPath + "/device");
    if (hidDevice.empty()) {
        return;
    }
    sysfs::UsbDeviceIds usb;
    if (sysfs::findUsbAncestor(hidDevice, sysRoot, &usb)) {
        info->releaseNumber = usb.releaseNumber;
    }
    std::string descriptor;
    if (sysfs::readFile(hidDevice + "/report_descriptor", &descriptor) == 0) {
        info->descriptorReadable = true;
        info->reportDescriptor.assign(descriptor.begin(), descriptor.end());
    }
}

bool enumerateHidDevicesIn(const std::string& sysRoot, std::vector<HidDeviceInfo>* devices) {
    devices->clear();
    // The hidraw class appears with the first HID device (the HID core is a module); before
    // that there are simply no devices. Without sysfs there is no list at all.
    if (sysfs::resolvePath(sysRoot + "/class").empty()) {
        return false;
    }
    const std::string classDir = sysRoot + "/class/hidraw";
    std::vector<std::string> names = sysfs::listDirectory(classDir);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) { return !isHidrawName(n); }),
                names.end());
    std::sort(names.begin(), names.end(), sysfs::naturalLess);
    for (const std::string& name : names) {
        devices->emplace_back();
        readHidIds(sysRoot, name, &devices->back());
        readHidDetails(sysRoot, &devices->back());
    }
    return true;
}

bool enumerateHidDevices(std::vector<HidDeviceInfo>* devices) {
    return enumerateHidDevicesIn("/sys", devices);
}

}  // namespace kolbix::platform
