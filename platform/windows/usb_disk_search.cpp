#include "platform/windows/usb_disk_search.h"

#include "platform/windows/registry_value.h"

namespace kolbix::platform {

namespace {
// A bound on the walk up, far above any real tree, so that a loop in the records cannot hang.
constexpr int MAX_DEPTH = 64;
}  // namespace

std::vector<UsbDiskInfo> searchUsbDisks(DiskRecords& records, uint16_t vendorId,
                                        uint16_t productId) {
    std::vector<UsbDiskInfo> found;
    std::vector<uint32_t> disks;
    if (!records.presentDisks(&disks))
        return found;
    const std::string prefix = usbIdPrefix(vendorId, productId);
    for (uint32_t disk : disks) {
        std::string diskId;
        records.deviceId(disk, &diskId);
        uint32_t node = disk;
        for (int depth = 0; depth < MAX_DEPTH; ++depth) {
            std::string id;
            if (records.deviceId(node, &id) && beginsWithIgnoringCase(id, prefix))
                found.push_back(UsbDiskInfo{diskId, id});
            if (!records.parent(node, &node))
                break;
        }
    }
    return found;
}

int ejectSearchedDisk(DiskRecords& records, const UsbDiskInfo& disk, std::string* reason) {
    return records.requestEject(disk.usbPath, reason);
}

}  // namespace kolbix::platform
