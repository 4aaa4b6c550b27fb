/*
 * Passes the reboot tool's device requests on to the platform layer without adding checks or
 * changing results. The serial methods share serial_, so a port has to be opened before its speed
 * is set or its settings are restored. The HID methods keep no state here: the caller holds the
 * descriptor from openHid, hands it to sendFeatureReport and gives it back through closeHid.
 */
#include <chrono>
#include <thread>

#include "platform/hid_io.h"
#include "reboot/reboot_devices.h"

namespace kolbix {

std::vector<platform::SerialPortInfo> PlatformRebootDevices::findSerialPorts(
    uint16_t vendorId, const std::vector<uint16_t>& productIds) {
    return platform::findSerialPorts(vendorId, productIds);
}

// The path is needed just here; the other serial methods act on the port serial_ holds.
bool PlatformRebootDevices::openSerialExclusive(const std::string& path) {
    return serial_.open(path);
}

bool PlatformRebootDevices::setSerialBaudRate(unsigned baud) {
    return serial_.setBaudRate(baud);
}

bool PlatformRebootDevices::restoreSerialSettings() {
    return serial_.restoreSettings();
}

void PlatformRebootDevices::closeSerial() {
    serial_.close();
}

bool PlatformRebootDevices::enumerateHid(std::vector<platform::HidDeviceInfo>* devices) {
    return platform::enumerateHidDevices(devices);
}

int PlatformRebootDevices::openHid(const platform::HidDeviceInfo& device) {
    return platform::openListedHidDevice(device, false);
}

int PlatformRebootDevices::sendFeatureReport(int fd, const uint8_t* report, size_t length) {
    return platform::sendHidFeatureReport(fd, report, length);
}

void PlatformRebootDevices::closeHid(int fd) {
    platform::closeHidNode(fd);
}

std::vector<platform::UsbDiskInfo> PlatformRebootDevices::findUsbDisks(uint16_t vendorId,
                                                                       uint16_t productId) {
    return platform::findUsbDisks(vendorId, productId);
}

int PlatformRebootDevices::ejectUsbDisk(const platform::UsbDiskInfo& disk, std::string* reason) {
    return platform::ejectUsbDisk(disk, reason);
}

// Blocks the calling thread; zero or a negative number returns without waiting.
void PlatformRebootDevices::sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace kolbix
