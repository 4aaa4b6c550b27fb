/*
 * Feeds made-up HID nodes to bootloadersByPort() and checks the map from USB port to sysfs path
 * that comes back. One list mixes nodes that must be kept with near misses that each break a
 * different condition; the other case makes the listing itself unavailable and expects an empty
 * map.
 */
#include "flash/bootloader_ports.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_devices.h"

namespace kolbix::flash {
namespace {

constexpr uint16_t BOOTLOADER_PAGE = 0xFF9C;

testing::FakeHidNode node(const std::string& sysfsPath, uint16_t productId, uint16_t usagePage,
                          uint16_t usage) {
    testing::FakeHidNode n;
    // The device name is the last part of the sysfs path: ".../hidraw/hidraw3" gives
    // "/dev/hidraw3".
    n.info.nodePath = "/dev/" + sysfsPath.substr(sysfsPath.rfind('/') + 1);
    n.info.sysfsPath = sysfsPath;
    n.info.vendorId = 0x16C0;
    n.info.productId = productId;
    n.info.descriptorReadable = true;
    n.caps = platform::HidCapabilities{usagePage, usage, {0}};
    return n;
}

TEST(BootloadersByPort, OnlyBootloadersOnAUsbPortEachWithItsAppearance) {
    const std::string usb = "/sys/devices/pci0000:00/0000:00:1d.0/";
    const std::string fjord = usb + "usb1/1-2/1-2:1.0/0003:16C0:0478.0005/hidraw/hidraw3";
    const std::string onHub = usb + "usb3/3-1/3-1.4/3-1.4:1.0/0003:16C0:0478.0009/hidraw/hidraw6";
    testing::FakeDevices fake;
    fake.hidNodes = {
        node(fjord, 0x0478, BOOTLOADER_PAGE, 30),
        // A running board's own HID interface.
        node(usb + "usb1/1-3/1-3:1.0/0003:16C0:0482.0006/hidraw/hidraw4", 0x0482, 0xFFC9, 1),
        // The bootloader's identity with a usage that is no model.
        node(usb + "usb2/2-1/2-1:1.0/0003:16C0:0478.0007/hidraw/hidraw5", 0x0478, BOOTLOADER_PAGE,
             34),
        // No USB device above it: no port to give a session.
        node("/sys/devices/virtual/misc/uhid/0003:16C0:0478.0008/hidraw/hidraw7", 0x0478,
             BOOTLOADER_PAGE, 30),
        node(onHub, 0x0478, BOOTLOADER_PAGE, 25),
    };
    // The port is the name of the nearest USB device directory above the node, so the board on the
    // hub is keyed "3-1.4", not by its hub "3-1".
    const std::map<std::string, std::string> expected = {{"1-2", fjord}, {"3-1.4", onHub}};
    EXPECT_EQ(bootloadersByPort(fake.devices()), expected);
}

TEST(BootloadersByPort, NoListNoBoards) {
    testing::FakeDevices fake;
    fake.listAvailable = false;
    EXPECT_TRUE(bootloadersByPort(fake.devices()).empty());
}

}  // namespace
}  // namespace kolbix::flash
