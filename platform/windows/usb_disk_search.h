#pragma once
// A board's USB disk on this system: the device that carries the disk is found by walking up
// from each present disk through its parents, and that device is what gets ejected.
#include <cstdint>
#include <vector>

#include "platform/usb_disk.h"
#include "platform/windows/disk_records.h"

namespace kolbix::platform {

// One entry for each device above a present disk whose id begins with the board's
// "USB\Vid_vvvv&Pid_pppp" (case aside), nearest first: devicePath the disk's id, usbPath the
// device's. A composite board shows both its interface and itself, and when the system will
// not eject the one, the other may still go.
std::vector<UsbDiskInfo> searchUsbDisks(DiskRecords& records, uint16_t vendorId,
                                        uint16_t productId);

int ejectSearchedDisk(DiskRecords& records, const UsbDiskInfo& disk, std::string* reason);

}  // namespace kolbix::platform
