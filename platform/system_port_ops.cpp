#include "platform/system_port_ops.h"

#include "platform/serial_ports.h"
#include "platform/usb_disk.h"

namespace kolbix::platform {

namespace {

class SystemPorts final : public PortOps {
  public:
    std::vector<SerialPortInfo> findSerialPorts(uint16_t vendorId,
                                                const std::vector<uint16_t>& productIds) override {
        return platform::findSerialPorts(vendorId, productIds);
    }
    DeviceHandle openSerialExclusive(const std::string& path, SerialSettings* found) override {
        const int fd = platform::openSerialExclusive(path, found);
        return fd < 0 ? DeviceHandle() : DeviceHandle(this, fd);
    }
    bool setSerialBaudRate(int fd, unsigned baud) override {
        return platform::setSerialBaudRate(fd, baud);
    }
    bool restoreSerialSettings(int fd, const SerialSettings& settings) override {
        return platform::restoreSerialSettings(fd, settings);
    }
    std::vector<UsbDiskInfo> findUsbDisks(uint16_t vendorId, uint16_t productId) override {
        return platform::findUsbDisks(vendorId, productId);
    }
    int ejectUsbDisk(const UsbDiskInfo& disk, std::string* reason) override {
        return platform::ejectUsbDisk(disk, reason);
    }
    void closeHandle(int fd) override { closeSerialExclusive(fd); }
};

}  // namespace

PortOps& systemPortOps() {
    static SystemPorts ports;
    return ports;
}

}  // namespace kolbix::platform
