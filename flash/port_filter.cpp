#include "flash/port_filter.h"

#include <algorithm>

#include "platform/usb_port.h"

namespace kolbix::flash {

bool PortFilteredHid::enumerate(std::vector<platform::HidDeviceInfo>* devices) {
    if (!machine_.enumerate(devices))
        return false;
    devices->erase(std::remove_if(devices->begin(), devices->end(),
                                  [this](const platform::HidDeviceInfo& info) {
                                      return platform::usbPortOfHidDevice(info) != port_;
                                  }),
                   devices->end());
    return true;
}

std::vector<platform::SerialPortInfo> PortFilteredPorts::findSerialPorts(
    uint16_t vendorId, const std::vector<uint16_t>& productIds) {
    std::vector<platform::SerialPortInfo> found = machine_.findSerialPorts(vendorId, productIds);
    found.erase(std::remove_if(found.begin(), found.end(),
                               [this](const platform::SerialPortInfo& info) {
                                   // The port is looked up from the tty node here, not from a
                                   // sysfs path as for HID devices and disks.
                                   return platform::usbPortOfTty(info.nodePath) != port_;
                               }),
                found.end());
    return found;
}

std::vector<platform::UsbDiskInfo> PortFilteredPorts::findUsbDisks(uint16_t vendorId,
                                                                   uint16_t productId) {
    std::vector<platform::UsbDiskInfo> found = machine_.findUsbDisks(vendorId, productId);
    found.erase(std::remove_if(found.begin(), found.end(),
                               [this](const platform::UsbDiskInfo& info) {
                                   return platform::usbPortOfSysfsPath(info.usbPath) != port_;
                               }),
                found.end());
    return found;
}

ChosenDevices::ChosenDevices(platform::Devices machine, const std::string& port)
    : devices_(machine) {
    // Without a port no filter is made, and devices_ stays a plain copy of the machine's table
    // pointers.
    if (port.empty())
        return;
    hid_ = std::make_unique<PortFilteredHid>(*machine.hid, port);
    ports_ = std::make_unique<PortFilteredPorts>(*machine.ports, port);
    // The filters refer to the machine's tables, which must therefore outlive this object.
    devices_.hid = hid_.get();
    devices_.ports = ports_.get();
}

}  // namespace kolbix::flash
