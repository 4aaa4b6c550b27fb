/*
 * Wraps the HID and port tables so that their lists hold one USB port's devices, while calls on a
 * chosen device or an open descriptor go straight to the wrapped table. ChosenDevices makes both
 * wrappers for a given port and offers them as an ordinary set of tables, so a session need not
 * know whether it is filtered. The filters hold no state beyond a reference and a fixed port, and
 * production mode's sessions each build their own over the same machine tables.
 */
#pragma once
// --port: the device tables as the loader's logic and the reboot requests use them, with every
// device on another USB port left out of the lists. Nothing else changes, so the search for a
// bootloader, its identification and its lock stay those of the window.
#include <memory>
#include <string>
#include <vector>

#include "platform/devices.h"

namespace kolbix::flash {

class PortFilteredHid final : public platform::HidOps {
  public:
    // The table is borrowed, not owned, and must outlive the filter.
    PortFilteredHid(platform::HidOps& machine, std::string port)
        : machine_(machine), port_(std::move(port)) {}

    // When the machine's call fails, false is passed on and the list is left as that call made it,
    // without filtering.
    bool enumerate(std::vector<platform::HidDeviceInfo>* devices) override;
    bool describe(platform::HidDeviceInfo* device) override { return machine_.describe(device); }
    bool identify(const platform::HidDeviceInfo& device, platform::HidCapabilities* caps) override {
        return machine_.identify(device, caps);
    }
    // The port is not compared again here: the restriction holds because callers take their
    // devices from enumerate().
    DeviceHandle open(const platform::HidDeviceInfo& device, bool nonBlocking,
                      int* error) override {
        return machine_.open(device, nonBlocking, error);
    }
    ssize_t read(int fd, uint8_t* buffer, size_t capacity) override {
        return machine_.read(fd, buffer, capacity);
    }
    ssize_t write(int fd, const uint8_t* report, size_t length) override {
        return machine_.write(fd, report, length);
    }
    int sendFeatureReport(int fd, const uint8_t* report, size_t length) override {
        return machine_.sendFeatureReport(fd, report, length);
    }
    bool present(int fd) override { return machine_.present(fd); }
    int lockExclusive(int fd) override { return machine_.lockExclusive(fd); }
    void closeHandle(int fd) override { machine_.closeHandle(fd); }

  private:
    platform::HidOps& machine_;
    const std::string port_;
};

class PortFilteredPorts final : public platform::PortOps {
  public:
    PortFilteredPorts(platform::PortOps& machine, std::string port)
        : machine_(machine), port_(std::move(port)) {}

    // The vendor and product are matched by the machine's table first; the port then only takes
    // entries away, so the result may be empty.
    std::vector<platform::SerialPortInfo> findSerialPorts(
        uint16_t vendorId, const std::vector<uint16_t>& productIds) override;
    DeviceHandle openSerialExclusive(const std::string& path,
                                     platform::SerialSettings* found) override {
        return machine_.openSerialExclusive(path, found);
    }
    bool setSerialBaudRate(int fd, unsigned baud) override {
        return machine_.setSerialBaudRate(fd, baud);
    }
    bool restoreSerialSettings(int fd, const platform::SerialSettings& settings) override {
        return machine_.restoreSerialSettings(fd, settings);
    }
    std::vector<platform::UsbDiskInfo> findUsbDisks(uint16_t vendorId, uint16_t productId) override;
    int ejectUsbDisk(const platform::UsbDiskInfo& disk, std::string* reason) override {
        return machine_.ejectUsbDisk(disk, reason);
    }
    void closeHandle(int fd) override { machine_.closeHandle(fd); }

  private:
    platform::PortOps& machine_;
    const std::string port_;
};

// The machine's tables, or with --port the filtered ones; owns the filters.
class ChosenDevices {
  public:
    // The tables given may be filtered already, as in production mode with --port; a device must
    // then pass both filters to be listed.
    ChosenDevices(platform::Devices machine, const std::string& port);
    // The reference, and the filter pointers in a copy of it, are good only while this object
    // lives.
    const platform::Devices& devices() const { return devices_; }

  private:
    // Both stay null when no port was given; otherwise devices_ points at them.
    std::unique_ptr<PortFilteredHid> hid_;
    std::unique_ptr<PortFilteredPorts> ports_;
    platform::Devices devices_;
};

}  // namespace kolbix::flash
