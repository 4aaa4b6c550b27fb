#pragma once
// The HID devices of the machine as the kernel presents them (hidraw on Linux).
#include <cstdint>
#include <string>
#include <vector>

namespace kolbix::platform {

struct HidDeviceInfo {
    std::string nodePath;  // e.g. "/dev/hidraw3"
    // The hidraw class device in sysfs, canonical: it runs through the HID device instance
    // (".../0003:16C0:0478.000A/hidraw/hidraw3"), whose number the kernel never reuses, so it
    // tells one appearance of a device from the next.
    std::string sysfsPath;
    uint32_t busType = 0;  // the HID core's bus (3: USB), as HIDIOCGRAWINFO reports it
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t releaseNumber = 0;  // bcdDevice of the USB device; 0 without a USB parent
    bool descriptorReadable = false;
    std::vector<uint8_t> reportDescriptor;
};

// Every hidraw device present, ordered by hidraw number. False when the device list itself
// cannot be had (no sysfs); no hidraw class yet means no devices. A device whose descriptor
// cannot be read is still listed with descriptorReadable false.
bool enumerateHidDevices(std::vector<HidDeviceInfo>* devices);

// The same for a sysfs tree mounted elsewhere than "/sys" (tests build one in a directory);
// node paths are still "/dev/" followed by the kernel's device name.
bool enumerateHidDevicesIn(const std::string& sysRoot, std::vector<HidDeviceInfo>* devices);

}  // namespace kolbix::platform
