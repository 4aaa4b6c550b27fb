#pragma once
// The USB port a device sits on, as sysfs names it: the bus number, a dash, then the port of
// each hub on the way, separated by dots ("1-2.3"). The same board keeps its port while it
// moves between its bootloader and its program, so the port tells one board of a hub from the
// next across both.
#include <string>

#include "platform/hid_enumeration.h"

namespace kolbix::platform {

// Whether `text` is written as a port is: "1-2", "3-1.4.2".
bool isUsbPortName(const std::string& text);

// The port of the USB device a sysfs path runs through (the device itself, one of its
// interfaces or anything below them); "" when the path runs through none (a root hub, a
// virtual HID device).
std::string usbPortOfSysfsPath(const std::string& sysfsPath);

// The port of a tty such as "/dev/ttyACM0" or a hidraw node such as "/dev/hidraw2", through
// its class device in sysfs; "" when unknown.
std::string usbPortOfTty(const std::string& nodePath);
std::string usbPortOfHidraw(const std::string& nodePath);

// The port of a HID device the tables listed, in the same words; "" when unknown. On Windows,
// "HUB-PORT" from the device's location, or its device instance where it sits on no hub.
std::string usbPortOfHidDevice(const HidDeviceInfo& device);

}  // namespace kolbix::platform
