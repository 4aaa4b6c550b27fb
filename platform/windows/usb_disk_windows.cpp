#include "platform/usb_disk.h"
#include "platform/windows/disk_records.h"
#include "platform/windows/usb_disk_search.h"

namespace kolbix::platform {

std::vector<UsbDiskInfo> findUsbDisks(uint16_t vendorId, uint16_t productId) {
    return searchUsbDisks(systemDiskRecords(), vendorId, productId);
}

int ejectUsbDisk(const UsbDiskInfo& disk, std::string* reason) {
    return ejectSearchedDisk(systemDiskRecords(), disk, reason);
}

}  // namespace kolbix::platform
