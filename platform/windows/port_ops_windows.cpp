#include "platform/windows/port_ops_windows.h"

#include <cerrno>

namespace kolbix::platform {

namespace {

// Until the COM ports and disks have their Windows side, a machine without any: the HID
// tables and the programs that need only them work in full.
class NoPorts final : public PortOps {
  public:
    std::vector<SerialPortInfo> findSerialPorts(uint16_t, const std::vector<uint16_t>&) override {
        return {};
    }
    DeviceHandle openSerialExclusive(const std::string&, SerialSettings*) override {
        errno = ENODEV;
        return DeviceHandle();
    }
    bool setSerialBaudRate(int, unsigned) override { return false; }
    bool restoreSerialSettings(int, const SerialSettings&) override { return false; }
    std::vector<UsbDiskInfo> findUsbDisks(uint16_t, uint16_t) override { return {}; }
    int ejectUsbDisk(const UsbDiskInfo&, std::string* reason) override {
        *reason = "no USB disks on this system yet";
        return -1;
    }
    void closeHandle(int) override {}
};

}  // namespace

PortOps& windowsPortOps() {
    static NoPorts ports;
    return ports;
}

}  // namespace kolbix::platform
