#include "platform/usb_port.h"

#include <gtest/gtest.h>

namespace kolbix::platform {
namespace {

struct PortCase {
    const char* sysfsPath;
    const char* port;
};

TEST(UsbPortTest, PortOfSysfsPath) {
    const PortCase cases[] = {
        // a bootloader's hidraw node behind its interface
        {"/sys/devices/platform/dummy_hcd.0/usb3/3-1/3-1:1.0/0003:16C0:0478.0001/hidraw/hidraw0",
         "3-1"},
        // behind hubs: the deepest device counts, not the hub's port
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3/1-2.3.4/1-2.3.4:1.0/"
         "0003:16C0:0478.000A/hidraw/hidraw3",
         "1-2.3.4"},
        // a serial port and a USB device folder itself
        {"/sys/devices/pci0000:00/0000:00:14.0/usb2/2-7/2-7:1.0/tty/ttyACM0", "2-7"},
        {"/sys/devices/pci0000:00/0000:00:14.0/usb2/2-7", "2-7"},
        // no USB device on the way: a root hub, a virtual HID device, nothing
        {"/sys/devices/pci0000:00/0000:00:14.0/usb2", ""},
        {"/sys/devices/virtual/misc/uhid/0003:16C0:0478.0002/hidraw/hidraw1", ""},
        {"", ""},
        // look-alikes that are not ports
        {"/sys/devices/x/12-/hidraw0", ""},
        {"/sys/devices/x/1-2a:1.0/hidraw0", ""},
        {"/sys/devices/x/1-2:1/hidraw0", ""},
    };
    for (const PortCase& c : cases)
        EXPECT_EQ(usbPortOfSysfsPath(c.sysfsPath), c.port) << c.sysfsPath;
}

TEST(UsbPortTest, PortNames) {
    for (const char* good : {"1-2", "3-1.4.2", "10-11"})
        EXPECT_TRUE(isUsbPortName(good)) << good;
    for (const char* bad : {"", "1", "1-", "-2", "1-2.", "1-.2", "1-2:1.0", "a-2", "1-2 "})
        EXPECT_FALSE(isUsbPortName(bad)) << bad;
}

}  // namespace
}  // namespace kolbix::platform
