// Enumeration and the serial-port and disk lookups against a small sysfs tree of their own.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/hid_enumeration.h"
#include "platform/linux/sysfs.h"
#include "platform/serial_ports.h"
#include "platform/tests/fake_sysfs.h"
#include "platform/usb_disk.h"

namespace kolbix::platform {
namespace {

using testing::FakeSysfs;

// GoogleTest constructs a new fixture for each TEST_F, so the nodes a test adds go into its own
// fs_. The constructor plants only a root hub; tests hang their boards below it, and the helpers
// add class nodes below those, each with an entry in its class folder, which is where a lookup
// such as findUsbDisksIn starts.
class SysfsLookup : public ::testing::Test {
  protected:
    SysfsLookup() {
        // The hub has ids and a release number of its own (0x0601), so a lookup that climbed past
        // the board to the hub would show up in the compared values.
        rootHub_ =
            fs_.addUsbDevice(fs_.addDirectory("", "pci0000:00"), "usb1", 0x1d6b, 0x0002, 0x0601);
    }

    // A HID device on a USB interface: <usb>/<usb>:1.0/0003:VVVV:PPPP.N/hidraw/<name>.
    void addUsbHidraw(const std::string& usb, const std::string& name, const std::string& hidId,
                      const std::string& descriptor) {
        const std::string interface =
            fs_.addDirectory(usb, usb.substr(usb.rfind('/') + 1) + ":1.0");
        // For hidraw10 the folder is 0003:hidraw10, which holds no ids, so the ids a test expects
        // have to come from HID_ID or from the USB device.
        addHidraw(fs_.addDirectory(interface, "0003:" + name), name, hidId, &descriptor);
    }

    // A null descriptor leaves the report_descriptor file out, while a pointer to an empty string
    // creates it empty. The enumeration test needs both: the first must give descriptorReadable
    // false, the second true with no bytes.
    void addHidraw(const std::string& hid, const std::string& name, const std::string& hidId,
                   const std::string* descriptor) {
        fs_.writeFile(hid + "/uevent", "DRIVER=hid-generic\nHID_ID=" + hidId + "\nHID_NAME=x\n");
        if (descriptor != nullptr) {
            fs_.writeFile(hid + "/report_descriptor", *descriptor);
        }
        const std::string node = fs_.addDirectory(fs_.addDirectory(hid, "hidraw"), name);
        fs_.writeFile(node + "/uevent", "MAJOR=240\nMINOR=0\nDEVNAME=" + name + "\n");
        fs_.linkDevice(node, hid);
        fs_.addClassLink("hidraw", name, node);
    }

    // A class device (tty, block) on the first interface of a USB device.
    std::string addUsbClassDevice(const std::string& usb, const std::string& cls,
                                  const std::string& name) {
        // A device path ending in /1-1 gets the child 1-1:1.0, the way sysfs names interface 0 of
        // configuration 1.
        const std::string interface =
            fs_.addDirectory(usb, usb.substr(usb.rfind('/') + 1) + ":1.0");
        const std::string node = fs_.addDirectory(fs_.addDirectory(interface, cls), name);
        fs_.writeFile(node + "/uevent", "DEVNAME=" + name + "\n");
        // findUsbDisksIn resolves the device entry of each class node and looks for the USB device
        // from there, so a disk without this link would be skipped.
        fs_.linkDevice(node, interface);
        fs_.addClassLink(cls, name, node);
        // Returned so that a test can build further below the node, as the disk test does with its
        // partition.
        return node;
    }

    FakeSysfs fs_;
    std::string rootHub_;
};

// The nodes are added as 10, 9, 2 and expected as 2, 9, 10. Sorting the names as plain text would
// put hidraw10 first.
TEST_F(SysfsLookup, HidDevicesInHidrawNumberOrderWithTheirUsbIdentity) {
    const std::string board = fs_.addUsbDevice(rootHub_, "1-1", 0x16c0, 0x0478, 0x0121);
    addUsbHidraw(board, "hidraw10", "0003:000016C0:00000478", std::string("\x06\x9c\xff", 3));
    const std::string other = fs_.addUsbDevice(rootHub_, "1-2", 0x046d, 0xc077, 0x7200);
    addUsbHidraw(other, "hidraw9", "0003:0000046D:0000C077", "");
    // uhid and Bluetooth devices have no USB parent, and this one has no descriptor file.
    const std::string virt = fs_.addDirectory(fs_.addDirectory("", "virtual"), "uhid");
    addHidraw(fs_.addDirectory(virt, "0006:16C0:0478.0003"), "hidraw2", "0006:000016C0:00000478",
              nullptr);

    std::vector<HidDeviceInfo> devices;
    ASSERT_TRUE(enumerateHidDevicesIn(fs_.root(), &devices));
    ASSERT_EQ(devices.size(), 3u);

    EXPECT_EQ(devices[0].nodePath, "/dev/hidraw2");
    EXPECT_EQ(devices[0].busType, 6u);  // virtual: the bus goes with the ids it is checked with
    EXPECT_EQ(devices[0].vendorId, 0x16C0);
    // The release number belongs to a USB device, so it is 0 here, while the vendor id is still
    // known from HID_ID.
    EXPECT_EQ(devices[0].releaseNumber, 0);
    EXPECT_FALSE(devices[0].descriptorReadable);

    EXPECT_EQ(devices[1].nodePath, "/dev/hidraw9");
    EXPECT_EQ(devices[1].productId, 0xC077);
    EXPECT_TRUE(devices[1].descriptorReadable);
    EXPECT_TRUE(devices[1].reportDescriptor.empty());

    EXPECT_EQ(devices[2].nodePath, "/dev/hidraw10");
    // The resolved path rather than the entry in class/hidraw: it contains components such as 1-1,
    // which usbPortOfSysfsPath needs to tell the port.
    EXPECT_EQ(devices[2].sysfsPath, board + "/1-1:1.0/0003:hidraw10/hidraw/hidraw10");
    EXPECT_EQ(devices[2].busType, 3u);
    EXPECT_EQ(devices[2].vendorId, 0x16C0);
    EXPECT_EQ(devices[2].productId, 0x0478);
    EXPECT_EQ(devices[2].releaseNumber, 0x0121);  // the board's, not the root hub's
    EXPECT_EQ(devices[2].reportDescriptor, (std::vector<uint8_t>{0x06, 0x9C, 0xFF}));
}

TEST_F(SysfsLookup, NoHidrawClassYetIsAnEmptyListButNoSysfsIsNone) {
    // The list starts with one element, so finding it empty afterwards shows that the call clears
    // old content even when there is nothing to report.
    std::vector<HidDeviceInfo> devices{HidDeviceInfo{}};
    EXPECT_TRUE(enumerateHidDevicesIn(fs_.root(), &devices));
    EXPECT_TRUE(devices.empty());
    EXPECT_FALSE(enumerateHidDevicesIn(fs_.root() + "/missing", &devices));
}

// Of five ttys, ttyACM0 has an unwanted product, ttyACM1 a wanted product under another vendor,
// and tty0 no USB device at all. The remaining two come in number order, 2 before 10, although 10
// was added first.
TEST_F(SysfsLookup, SerialPortsOfTheWantedProductsOnly) {
    addUsbClassDevice(fs_.addUsbDevice(rootHub_, "1-1", 0x16c0, 0x0487, 0x0100), "tty", "ttyACM10");
    addUsbClassDevice(fs_.addUsbDevice(rootHub_, "1-2", 0x16c0, 0x0483, 0x0100), "tty", "ttyACM2");
    addUsbClassDevice(fs_.addUsbDevice(rootHub_, "1-3", 0x16c0, 0x0486, 0x0100), "tty", "ttyACM0");
    addUsbClassDevice(fs_.addUsbDevice(rootHub_, "1-4", 0x2341, 0x0483, 0x0100), "tty", "ttyACM1");
    fs_.addClassLink("tty", "tty0", fs_.addDirectory(fs_.addDirectory("", "virtual"), "tty0"));

    const auto ports = findSerialPortsIn(fs_.root(), 0x16C0, {0x0483, 0x0487});
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].nodePath, "/dev/ttyACM2");
    EXPECT_EQ(ports[0].name, "ttyACM2");
    EXPECT_EQ(ports[0].productId, 0x0483);
    EXPECT_EQ(ports[1].nodePath, "/dev/ttyACM10");
    EXPECT_EQ(ports[1].productId, 0x0487);
}

TEST_F(SysfsLookup, DisksOfTheBoardAreWholeDisksOnly) {
    const std::string board = fs_.addUsbDevice(rootHub_, "1-1", 0x16c0, 0x0484, 0x0100);
    const std::string sdb = addUsbClassDevice(board, "block", "sdb");
    // The partition gets a class entry beside its disk's, so the class folder lists sdb, sdb1 and
    // sdc, of which only sdb may remain.
    const std::string part = fs_.addDirectory(sdb, "sdb1");
    fs_.writeFile(part + "/partition", "1\n");
    fs_.addClassLink("block", "sdb1", part);
    addUsbClassDevice(fs_.addUsbDevice(rootHub_, "1-2", 0x0781, 0x5567, 0x0100), "block", "sdc");

    const auto disks = findUsbDisksIn(fs_.root(), 0x16C0, 0x0484);
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].devicePath, "/dev/sdb");
    // The folder of the USB device itself, not that of the interface the disk hangs on.
    EXPECT_EQ(disks[0].usbPath, board);
    EXPECT_TRUE(findUsbDisksIn(fs_.root(), 0x16C0, 0x0482).empty());
}

// The reason of a failed read travels to the caller, which may name it.
TEST_F(SysfsLookup, AFileThatCannotBeReadGivesItsErrno) {
    fs_.writeFile(fs_.root() + "/small", "16c0\n");
    fs_.writeFile(fs_.root() + "/huge", std::string(70000, 'x'));
    fs_.addDirectory(fs_.root(), "folder");
    struct Case {
        const char* name;
        int error;
    };
    // Zero stands for success. On Linux a directory can be opened for reading and then fails at
    // the read with EISDIR, so that case differs from a file that is not there.
    for (const Case& c :
         {Case{"small", 0}, Case{"missing", ENOENT}, Case{"folder", EISDIR}, Case{"huge", EFBIG}}) {
        std::string content;
        EXPECT_EQ(sysfs::readFile(fs_.root() + "/" + c.name, &content), c.error) << c.name;
    }
}

// The first, second and last path lack the /dev/ prefix; "/dev/../etc/passwd" has it but contains
// another slash after it. ejectUsbDisk refuses all four before it unmounts or opens anything, so
// the test needs no disk.
TEST(UsbDiskEject, RefusesPathsThatAreNoDiskNode) {
    std::string reason;
    for (const char* path : {"", "sdb", "/dev/../etc/passwd", "/tmp/sdb"}) {
        EXPECT_EQ(ejectUsbDisk(UsbDiskInfo{path, ""}, &reason), -1) << path;
        EXPECT_FALSE(reason.empty());
    }
}

}  // namespace
}  // namespace kolbix::platform
