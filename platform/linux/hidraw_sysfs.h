#pragma once
// What the hidraw class of a sysfs tree tells of one device, in the two steps a search takes:
// the ids first, which decide whether a device matters, and the rest only for those that do.
#include <cstdint>
#include <string>

#include "platform/hid_enumeration.h"

namespace kolbix::platform {

// HID_ID=BBBB:VVVVVVVV:PPPPPPPP of a HID device's uevent (bus, vendor, product; hexadecimal):
// false, and nothing stored, unless all three are there and hexadecimal.
bool parseHidId(const std::string& text, uint32_t* bus, uint16_t* vendor, uint16_t* product);

// "hidraw" followed by digits only.
bool isHidrawName(const std::string& name);

// Node, canonical sysfs path, bus, vendor and product of <sysRoot>/class/hidraw/<name> into
// *device: one link resolved and two uevent reads. False when the link did not resolve or the
// HID device's uevent holds no valid HID_ID (the ids are then 0).
bool readHidIds(const std::string& sysRoot, const std::string& name, HidDeviceInfo* device);

// The release number of the USB device above and the report descriptor, into *info.
void readHidDetails(const std::string& sysRoot, HidDeviceInfo* info);

}  // namespace kolbix::platform
