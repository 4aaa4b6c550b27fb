#pragma once
// Scripted boards for the reboot tool: serial ports and HID interfaces that record every request
// together with how many status reports the fake loader had sent at that moment.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "reboot/reboot_devices.h"

namespace kolbix::testing {

// A vendor-page (0xFFC9) top-level collection with one feature report, as a running board's
// reboot interface declares it; other pages for the interfaces that must be passed over.
std::vector<uint8_t> rebootInterfaceDescriptor(uint16_t usagePage = 0xFFC9);

struct RequestRecord {
    std::string what;  // "serial /dev/ttyACM0", "feature 100", "eject /dev/sdb", ...
    int statusReads = 0;
};

class FakeBoardDevices : public RebootDevices {
  public:
    std::vector<platform::SerialPortInfo> serialPorts;
    std::set<std::string> heldPorts;  // another program has these open
    std::vector<platform::HidDeviceInfo> hidDevices;
    std::set<std::string> unopenableHid;
    bool featureRefused = false;
    std::vector<platform::UsbDiskInfo> disks;  // of any board with a disk
    int ejectRefusals = 0;                     // refusals before an eject works
    std::function<int()> statusReads = [] { return 0; };

    std::vector<RequestRecord> requests;
    std::vector<std::vector<uint8_t>> featureReports;
    std::vector<unsigned> baudRates;  // every baud rate set, in order (0 = restored)
    std::vector<int> openHidFds;
    std::vector<int> closedHidFds;
    int sleptMs = 0;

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
    void sleepMs(int ms) override { sleptMs += ms; }

    void addSerialPort(const std::string& node, uint16_t productId = 0x0483);
    void addHidDevice(const std::string& node, uint16_t productId, uint16_t vendorId = 0x16C0,
                      uint16_t usagePage = 0xFFC9);

  private:
    void record(const std::string& what) { requests.push_back({what, statusReads()}); }
    std::string openSerial_;
    int nextFd_ = 100;
};

}  // namespace kolbix::testing
