#pragma once
// The USB mass-storage disks of a board, and their ejection.
#include <cstdint>
#include <string>
#include <vector>

namespace kolbix::platform {

struct UsbDiskInfo {
    std::string devicePath;  // "/dev/sdb"
    std::string usbPath;     // the USB device in sysfs
};

// Whole disks (not partitions) whose USB device has the vendor and product id, by node name.
std::vector<UsbDiskInfo> findUsbDisks(uint16_t vendorId, uint16_t productId);

// The same for a sysfs tree mounted elsewhere than "/sys" (tests build one in a directory).
std::vector<UsbDiskInfo> findUsbDisksIn(const std::string& sysRoot, uint16_t vendorId,
                                        uint16_t productId);

// Unmounts the disk's file systems (through UDisks2 when it runs, else directly) and ejects
// its medium; the board stays on USB. 0 on success, -1 on failure with a reason for the
// caller's messages.
int ejectUsbDisk(const UsbDiskInfo& disk, std::string* reason);

}  // namespace kolbix::platform
