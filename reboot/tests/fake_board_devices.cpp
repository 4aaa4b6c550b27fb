#include "reboot/tests/fake_board_devices.h"

namespace kolbix::testing {

std::vector<uint8_t> rebootInterfaceDescriptor(uint16_t usagePage) {
    return {0x06,
            static_cast<uint8_t>(usagePage & 0xFF),
            static_cast<uint8_t>(usagePage >> 8),
            0x09,
            0x04,  // Usage 4
            0xA1,
            0x5C,  // Collection (vendor)
            0x75,
            0x08,
            0x95,
            0x04,  // Report Size 8, Report Count 4
            0x09,
            0x75,
            0xB1,
            0x02,  // Usage, Feature (Data, Variable)
            0xC0};
}

void FakeBoardDevices::addSerialPort(const std::string& node, uint16_t productId) {
    platform::SerialPortInfo info;
    info.nodePath = node;
    info.name = node.substr(node.rfind('/') + 1);
    info.vendorId = 0x16C0;
    info.productId = productId;
    serialPorts.push_back(info);
}

void FakeBoardDevices::addHidDevice(const std::string& node, uint16_t productId, uint16_t vendorId,
                                    uint16_t usagePage) {
    platform::HidDeviceInfo info;
    info.nodePath = node;
    info.vendorId = vendorId;
    info.productId = productId;
    info.descriptorReadable = true;
    info.reportDescriptor = rebootInterfaceDescriptor(usagePage);
    hidDevices.push_back(info);
}

std::vector<platform::SerialPortInfo> FakeBoardDevices::findSerialPorts(
    uint16_t vendorId, const std::vector<uint16_t>& productIds) {
    std::vector<platform::SerialPortInfo> found;
    for (const platform::SerialPortInfo& port : serialPorts) {
        bool wanted = false;
        for (uint16_t product : productIds)
            wanted = wanted || product == port.productId;
        if (port.vendorId == vendorId && wanted)
            found.push_back(port);
    }
    return found;
}

bool FakeBoardDevices::openSerialExclusive(const std::string& path) {
    if (heldPorts.count(path) != 0)
        return false;
    openSerial_ = path;
    return true;
}

bool FakeBoardDevices::setSerialBaudRate(unsigned baud) {
    baudRates.push_back(baud);
    record("serial " + openSerial_);
    return true;
}

bool FakeBoardDevices::restoreSerialSettings() {
    baudRates.push_back(0);
    return true;
}

void FakeBoardDevices::closeSerial() {
    openSerial_.clear();
}

bool FakeBoardDevices::enumerateHid(std::vector<platform::HidDeviceInfo>* devices) {
    *devices = hidDevices;
    return true;
}

int FakeBoardDevices::openHid(const platform::HidDeviceInfo& device) {
    if (unopenableHid.count(device.nodePath) != 0)
        return -1;
    openHidFds.push_back(nextFd_);
    return nextFd_++;
}

int FakeBoardDevices::sendFeatureReport(int fd, const uint8_t* report, size_t length) {
    featureReports.emplace_back(report, report + length);
    record("feature " + std::to_string(fd));
    return featureRefused ? -1 : 0;
}

void FakeBoardDevices::closeHid(int fd) {
    closedHidFds.push_back(fd);
}

std::vector<platform::UsbDiskInfo> FakeBoardDevices::findUsbDisks(uint16_t vendorId,
                                                                  uint16_t productId) {
    if (vendorId != 0x16C0 || productId != 0x0484)
        return {};
    return disks;
}

int FakeBoardDevices::ejectUsbDisk(const platform::UsbDiskInfo& disk, std::string* reason) {
    record("eject " + disk.devicePath);
    if (ejectRefusals > 0) {
        ejectRefusals -= 1;
        *reason = "busy";
        return -1;
    }
    return 0;
}

}  // namespace kolbix::testing
