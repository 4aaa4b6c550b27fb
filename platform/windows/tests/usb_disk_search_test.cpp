#include "platform/windows/usb_disk_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/tests/fake_port_records.h"

namespace kolbix::platform {
namespace {

using testing::FakeDiskRecords;

std::vector<std::string> entries(const std::vector<UsbDiskInfo>& disks) {
    std::vector<std::string> found;
    for (const UsbDiskInfo& d : disks)
        found.push_back(d.devicePath + " <- " + d.usbPath);
    return found;
}

// disk → storage → the board's disk interface → the board → hub, and another board's disk.
FakeDiskRecords twoBoards() {
    FakeDiskRecords records;
    records.nodes = {
        {"USB\\ROOT_HUB30\\4&1", -1},
        {"USB\\VID_16C0&PID_0484\\KSIM1", 0},
        {"USB\\VID_16C0&PID_0484&MI_01\\6&2", 1},
        {"USBSTOR\\DISK&VEN_KOLBIX\\7&3", 2},
        {"USB\\VID_16C0&PID_0485\\KSIM2", 0},
        {"USBSTOR\\DISK&VEN_OTHER\\7&4", 4},
    };
    records.disks = {5, 3};
    return records;
}

TEST(UsbDiskSearch, FindsEveryDeviceOfTheBoardAboveItsDiskNearestFirst) {
    FakeDiskRecords records = twoBoards();
    EXPECT_EQ(entries(searchUsbDisks(records, 0x16C0, 0x0484)),
              (std::vector<std::string>{
                  "USBSTOR\\DISK&VEN_KOLBIX\\7&3 <- USB\\VID_16C0&PID_0484&MI_01\\6&2",
                  "USBSTOR\\DISK&VEN_KOLBIX\\7&3 <- USB\\VID_16C0&PID_0484\\KSIM1"}));
    EXPECT_TRUE(searchUsbDisks(records, 0x16C0, 0x0486).empty());
}

TEST(UsbDiskSearch, WalksPastAnUnreadableIdAndEndsOnALoop) {
    FakeDiskRecords records = twoBoards();
    records.nodes[2].id.clear();  // the interface's id cannot be read: its parent still counts
    records.nodes[0].parent = 3;  // records that loop back to the disk
    const std::vector<UsbDiskInfo> found = searchUsbDisks(records, 0x16C0, 0x0484);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().usbPath, "USB\\VID_16C0&PID_0484\\KSIM1");

    records.listAvailable = false;
    EXPECT_TRUE(searchUsbDisks(records, 0x16C0, 0x0484).empty());
}

TEST(UsbDiskSearch, EjectAsksForTheBoardsDevice) {
    FakeDiskRecords records = twoBoards();
    records.refusals = 1;
    const UsbDiskInfo disk = searchUsbDisks(records, 0x16C0, 0x0484).at(0);
    std::string reason;
    EXPECT_EQ(ejectSearchedDisk(records, disk, &reason), -1);
    EXPECT_EQ(reason, "refused");
    EXPECT_EQ(ejectSearchedDisk(records, disk, &reason), 0);
    EXPECT_EQ(records.ejectRequests,
              (std::vector<std::string>(2, "USB\\VID_16C0&PID_0484&MI_01\\6&2")));
}

}  // namespace
}  // namespace kolbix::platform
