#pragma once
// The disks the system presents and the chain of devices above each, with the eject request,
// as SetupAPI and the configuration manager give them. The search (usb_disk_search.h) reads
// them through this table so that it can be tried on a fake: Wine presents no disk interface
// and ejects nothing.
#include <cstdint>
#include <string>
#include <vector>

namespace kolbix::platform {

class DiskRecords {
  public:
    // The device nodes of the present disk interfaces; false when the list cannot be had.
    virtual bool presentDisks(std::vector<uint32_t>* nodes) = 0;
    // The node's device id ("USB\VID_16C0&PID_0484\..."); false when it cannot be read.
    virtual bool deviceId(uint32_t node, std::string* id) = 0;
    // The node above; false at the top of the tree.
    virtual bool parent(uint32_t node, uint32_t* above) = 0;
    // Asks the system to eject the device with this id: 0, or -1 with the system's answer in
    // *reason.
    virtual int requestEject(const std::string& deviceId, std::string* reason) = 0;

  protected:
    ~DiskRecords() = default;
};

DiskRecords& systemDiskRecords();

}  // namespace kolbix::platform
