#pragma once
// What the reboot tool needs of the machine: the boards' serial ports and HID interfaces, their
// USB disks, and a clock to sleep on. Tests put scripted boards behind the same interface.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid_enumeration.h"
#include "platform/serial_ports.h"
#include "platform/usb_disk.h"

namespace kolbix {

class RebootDevices {
  public:
    virtual ~RebootDevices() = default;

    virtual std::vector<platform::SerialPortInfo> findSerialPorts(
        uint16_t vendorId, const std::vector<uint16_t>& productIds) = 0;
    // One port at a time: open without sharing, change the baud rate, put it back, close.
    virtual bool openSerialExclusive(const std::string& path) = 0;
    virtual bool setSerialBaudRate(unsigned baud) = 0;
    virtual bool restoreSerialSettings() = 0;
    virtual void closeSerial() = 0;

    virtual bool enumerateHid(std::vector<platform::HidDeviceInfo>* devices) = 0;
    // The listed device's node, if it is still that device: fd or -1.
    virtual int openHid(const platform::HidDeviceInfo& device) = 0;
    virtual int sendFeatureReport(int fd, const uint8_t* report, size_t length) = 0;  // 0 or -1
    virtual void closeHid(int fd) = 0;

    virtual std::vector<platform::UsbDiskInfo> findUsbDisks(uint16_t vendorId,
                                                            uint16_t productId) = 0;
    virtual int ejectUsbDisk(const platform::UsbDiskInfo& disk, std::string* reason) = 0;

    virtual void sleepMs(int ms) = 0;
};

// The machine's own devices, through the device layer.
class PlatformRebootDevices : public RebootDevices {
  public:
    std::vector<platform::SerialPortInfo> findSerialPorts(
        uint16_t vendorId, const std::vector<uint16_t>& productIds) override;
    bool openSerialExclusive(const std::string& path) override;
    bool setSerialBaudRate(unsigned baud) override;
    bool restoreSerialSettings() override;
    void closeSerial() override;
    bool enumerateHid(std::vector<platform::HidDeviceInfo>* devices) override;
    int openHid(const platform::HidDeviceInfo& device) override;
    int sendFeatureReport(int fd, const uint8_t* report, size_t length) override;
    void closeHid(int fd) override;
    std::vector<platform::UsbDiskInfo> findUsbDisks(uint16_t vendorId, uint16_t productId) override;
    int ejectUsbDisk(const platform::UsbDiskInfo& disk, std::string* reason) override;
    void sleepMs(int ms) override;

  private:
    platform::ExclusiveSerialPort serial_;
};

}  // namespace kolbix
