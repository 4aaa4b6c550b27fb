// The list of hidraw devices that searches keep between them, against a sysfs tree of its own.
#include "platform/linux/hid_device_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/hidraw_sysfs.h"
#include "platform/tests/fake_sysfs.h"

namespace kolbix::platform {
namespace {

using testing::FakeSysfs;

TEST(HidIdText, BusVendorAndProductOfTheUeventLine) {
    // For text that does not parse, the expected numbers are the zeros set before the call.
    // Nothing half-read may show: "0003:000016C0" must not leave bus 3 behind.
    struct Case {
        const char* text;
        bool parses;
        uint32_t bus;
        uint16_t vendor, product;
    };
    // A sign, a leading space and a 0x prefix are all accepted by the strtoul family, so the rows
    // with them demand a stricter reading. Hex digits of either case are valid, and a fourth field
    // is not.
    const Case cases[] = {
        {"0003:000016C0:00000478", true, 3, 0x16C0, 0x0478},
        {"0006:0000046d:0000c077", true, 6, 0x046D, 0xC077},
        {"0005:0000FFFF:0000FFFF", true, 5, 0xFFFF, 0xFFFF},
        {"0003:000116C0:00000478", false, 0, 0, 0},  // wider than a vendor id
        {"0003:000016C0", false, 0, 0, 0},
        {"0003::00000478", false, 0, 0, 0},
        {"0003:-00016C0:00000478", false, 0, 0, 0},
        {"0003: 00016C0:00000478", false, 0, 0, 0},
        {"0003:0x0016C0:00000478", false, 0, 0, 0},
        {"0003:000016C0:00000478:1", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t bus = 0;
        uint16_t vendor = 0, product = 0;
        EXPECT_EQ(parseHidId(c.text, &bus, &vendor, &product), c.parses) << c.text;
        EXPECT_EQ(bus, c.bus) << c.text;
        EXPECT_EQ(vendor, c.vendor) << c.text;
        EXPECT_EQ(product, c.product) << c.text;
    }
}

class HidDeviceListTest : public ::testing::Test {
  protected:
    // Builds the root hub that every plugged device hangs from. No hidraw class entry exists until
    // the first call of plug.
    HidDeviceListTest() {
        hub_ = fs_.addUsbDevice(fs_.addDirectory("", "pci0000:00"), "usb1", 0x1d6b, 2, 0x0601);
    }

    // A USB HID device with one hidraw node; instance tells one appearance from the next, as
    // the kernel's HID device number does.
    std::string plug(const std::string& name, const std::string& port, const char* hidId,
                     uint16_t release, int instance, const std::string& descriptor) {
        // The USB vendor and product are left at 0, so ids seen by a test can only come from the
        // HID_ID line. The release number is given to the USB device alone.
        const std::string usb = fs_.addUsbDevice(hub_, port, 0, 0, release);
        // The instance becomes part of the HID directory's name, so two appearances under one
        // hidraw number still have different sysfs paths.
        const std::string hid = fs_.addDirectory(fs_.addDirectory(usb, port + ":1.0"),
                                                 "0003:" + std::to_string(instance));
        fs_.writeFile(hid + "/uevent", std::string("HID_ID=") + hidId + "\n");
        // The text comes from C string literals, which end at the first zero byte. A descriptor
        // given to plug this way must therefore hold no 0x00.
        fs_.writeFile(hid + "/report_descriptor", descriptor);
        const std::string node = fs_.addDirectory(fs_.addDirectory(hid, "hidraw"), name);
        fs_.writeFile(node + "/uevent", "DEVNAME=" + name + "\n");
        fs_.linkDevice(node, hid);
        // A new link, put in place at once: the kernel's class entry of a new device.
        const std::string link = fs_.root() + "/class/hidraw/" + name;
        fs_.addClassLink("hidraw", name + ".new", node);
        // Renaming replaces an entry that already has this name, which is what lets a test plug a
        // second device as hidraw3. The old device's directories stay in the tree; only the class
        // link decides what is present.
        std::rename((link + ".new").c_str(), link.c_str());
        return hid;
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure the
    // caller gets whatever was listed, so tests check the size before indexing.
    std::vector<HidDeviceInfo> listed() {
        std::vector<HidDeviceInfo> devices;
        EXPECT_TRUE(list_.list(&devices));
        return devices;
    }

    FakeSysfs fs_;
    std::string hub_;
    // Must stay declared after fs_, since members are built in declaration order and this one
    // needs the root of the tree. It lives for the whole test, so what one search learns is there
    // for the next.
    HidDeviceList list_{fs_.root()};
};

TEST_F(HidDeviceListTest, ListsIdsAndDescribesOnlyOnRequest) {
    // Plugged in the opposite order to the one expected. Sorting by text would also put hidraw10
    // before hidraw2, so the order checked below has to be numeric.
    plug("hidraw10", "1-2", "0003:000016C0:00000478", 0x0121, 7, "\x06\x9c\xff");
    plug("hidraw2", "1-1", "0003:0000046D:0000C077", 0x7200, 6, "\x05\x01");

    std::vector<HidDeviceInfo> devices = listed();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].nodePath, "/dev/hidraw2");
    EXPECT_EQ(devices[0].vendorId, 0x046D);
    EXPECT_EQ(devices[1].nodePath, "/dev/hidraw10");
    EXPECT_EQ(devices[1].busType, 3u);
    EXPECT_EQ(devices[1].productId, 0x0478);
    // The device was plugged with release 0x0121. Seeing 0 here shows that listing leaves the
    // release number, like the descriptor, to describe.
    EXPECT_EQ(devices[1].releaseNumber, 0);
    EXPECT_FALSE(devices[1].descriptorReadable);

    ASSERT_TRUE(list_.describe(&devices[1]));
    EXPECT_EQ(devices[1].releaseNumber, 0x0121);
    EXPECT_EQ(devices[1].reportDescriptor, (std::vector<uint8_t>{0x06, 0x9C, 0xFF}));
}

TEST_F(HidDeviceListTest, WhatIsKnownOfAnAppearanceIsReadOnce) {
    const std::string hid = plug("hidraw3", "1-1", "0003:000016C0:00000478", 0x0101, 1, "\x06");
    std::vector<HidDeviceInfo> devices = listed();
    ASSERT_EQ(devices.size(), 1u);
    // Has to come before the edits below, so that the descriptor, and not just the ids, has been
    // read once.
    ASSERT_TRUE(list_.describe(&devices[0]));

    // Nothing in sysfs changes while a device stays; that these edits go unseen shows that
    // the second search read none of it.
    fs_.writeFile(hid + "/uevent", "HID_ID=0003:0000046D:0000C077\n");
    fs_.writeFile(hid + "/report_descriptor", "\x05\x01");
    devices = listed();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].vendorId, 0x16C0);
    // This entry comes from the second search, so its descriptor has to be supplied from what
    // list_ remembers of the first describe.
    ASSERT_TRUE(list_.describe(&devices[0]));
    EXPECT_EQ(devices[0].reportDescriptor, (std::vector<uint8_t>{0x06}));
}

TEST_F(HidDeviceListTest, ADeviceTakingAnotherOnesNumberIsANewDevice) {
    plug("hidraw3", "1-1", "0003:000016C0:00000478", 0x0101, 1, "\x06\x9c\xff");
    std::vector<HidDeviceInfo> devices = listed();
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_TRUE(list_.describe(&devices[0]));
    // Kept as a copy, because the next search overwrites the vector. The comparison shows that the
    // new entry is for another device although its node name is the same.
    const std::string boardPath = devices[0].sysfsPath;

    // Between two searches the board leaves and a keyboard gets its hidraw number.
    plug("hidraw3", "1-2", "0003:0000046D:0000C077", 0x7200, 2, "\x05\x01");
    devices = listed();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].vendorId, 0x046D);
    EXPECT_NE(devices[0].sysfsPath, boardPath);
    // Both the release and the descriptor of the board were already known under this node name.
    // They must not be handed out for the keyboard.
    ASSERT_TRUE(list_.describe(&devices[0]));
    EXPECT_EQ(devices[0].releaseNumber, 0x7200);
    EXPECT_EQ(devices[0].reportDescriptor, (std::vector<uint8_t>{0x05, 0x01}));
}

TEST_F(HidDeviceListTest, DevicesComeAndGoAndUnreadableIdsAreReadAgain) {
    EXPECT_TRUE(listed().empty()) << "no hidraw class yet: no devices";
    // A device whose HID_ID does not parse is still listed, with vendor 0, instead of being
    // dropped or failing the search.
    const std::string hid = plug("hidraw0", "1-1", "broken", 0x0101, 1, "\x06");
    std::vector<HidDeviceInfo> devices = listed();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].vendorId, 0);

    fs_.writeFile(hid + "/uevent", "HID_ID=0003:000016C0:00000478\n");
    devices = listed();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].vendorId, 0x16C0) << "ids that could not be read are not kept";

    plug("hidraw1", "1-2", "0003:0000046D:0000C077", 0x7200, 2, "");
    // The newcomer must not disturb the entry for hidraw0, whose ids were readable in the search
    // before.
    devices = listed();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].vendorId, 0x16C0);
    EXPECT_EQ(devices[1].vendorId, 0x046D);

    ::unlink((fs_.root() + "/class/hidraw/hidraw0").c_str());
    // Just the class link was removed and the device's directories are still there, so the listing
    // has to follow the class entries.
    devices = listed();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].nodePath, "/dev/hidraw1");

    // A root without a hidraw class gave success and no devices at the start of this test. A root
    // that does not exist must be reported as a failure instead.
    HidDeviceList noSysfs(fs_.root() + "/missing");
    EXPECT_FALSE(noSysfs.list(&devices));
}

}  // namespace
}  // namespace kolbix::platform
