#include <algorithm>
#include <cstdlib>

#include "platform/hid_enumeration.h"
#include "platform/sysfs.h"

namespace kolbix::platform {

namespace {

// HID_ID=BBBB:VVVVVVVV:PPPPPPPP (bus, vendor, product; hexadecimal).
bool parseHidId(const std::string& text, uint32_t* bus, uint16_t* vendor, uint16_t* product) {
    size_t first = text.find(':');
    size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    const std::string busText = text.substr(0, first);
    const std::string vendorText = text.substr(first + 1, second - first - 1);
    const std::string productText = text.substr(second + 1);
    char* end = nullptr;
    unsigned long b = std::strtoul(busText.c_str(), &end, 16);
    if (busText.empty() || *end != '\0') {
        return false;
    }
    unsigned long v = std::strtoul(vendorText.c_str(), &end, 16);
    if (vendorText.empty() || *end != '\0') {
        return false;
    }
    unsigned long p = std::strtoul(productText.c_str(), &end, 16);
    if (productText.empty() || *end != '\0') {
        return false;
    }
    *bus = static_cast<uint32_t>(b);
    *vendor = static_cast<uint16_t>(v);
    *product = static_cast<uint16_t>(p);
    return true;
}

bool isHidrawName(const std::string& name) {
    // The length test demands at least one digit; a bare "hidraw" would pass the other two.
    return name.size() > 6 && name.compare(0, 6, "hidraw") == 0 &&
           name.find_first_not_of("0123456789", 6) == std::string::npos;
}

HidDeviceInfo describeHidraw(const std::string& sysRoot, const std::string& name) {
    HidDeviceInfo info;
    const std::string classLink = sysRoot + "/class/hidraw/" + name;
    info.sysfsPath = sysfs::resolvePath(classLink);
    if (info.sysfsPath.empty()) {
        info.sysfsPath = classLink;
    }
    std::string devName;
    if (!sysfs::readUeventValue(info.sysfsPath + "/uevent", "DEVNAME", &devName) ||
        devName.empty() || devName.find("..") != std::string::npos) {
        devName = name;
    }
    info.nodePath = "/dev/" + devName;

    const std::string hidDevice = sysfs::resolvePath(info.sysfsPath + "/device");
    std::string hidId;
    if (!hidDevice.empty() && sysfs::readUeventValue(hidDevice + "/uevent", "HID_ID", &hidId)) {
        parseHidId(hidId, &info.busType, &info.vendorId, &info.productId);
    }
    sysfs::UsbDeviceIds usb;
    if (!hidDevice.empty() && sysfs::findUsbAncestor(hidDevice, sysRoot, &usb)) {
        info.releaseNumber = usb.releaseNumber;
    }
    std::string descriptor;
    if (!hidDevice.empty() && sysfs::readFile(hidDevice + "/report_descriptor", &descriptor) == 0) {
        info.descriptorReadable = true;
        info.reportDescriptor.assign(descriptor.begin(), descriptor.end());
    }
    return info;
}

}  // namespace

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
        devices->push_back(describeHidraw(sysRoot, name));
    }
    return true;
}

bool enumerateHidDevices(std::vector<HidDeviceInfo>* devices) {
    return enumerateHidDevicesIn("/sys", devices);
}

}  // namespace kolbix::platform
