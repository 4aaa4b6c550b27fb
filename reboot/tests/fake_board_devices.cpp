/*
 * Fills the device fake with boards to be found: one call appends one serial port or one HID node
 * with its ids and path. A HID node also gets a report descriptor for the wanted usage page.
 */
#include "reboot/tests/fake_board_devices.h"

namespace kolbix::testing {

std::vector<uint8_t> rebootInterfaceDescriptor(uint16_t usagePage) {
    // Item data is little-endian, so 0xFFC9 goes in as 0xC9, 0xFF.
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
    // Without a slash rfind returns npos and npos + 1 wraps to 0, so the whole path becomes the
    // name.
    info.name = node.substr(node.rfind('/') + 1);
    info.vendorId = 0x16C0;
    info.productId = productId;
    serialPorts.push_back(info);
}

void FakeBoardDevices::addHidDevice(const std::string& node, uint16_t productId, uint16_t vendorId,
                                    uint16_t usagePage) {
    FakeHidNode added;
    added.info.nodePath = node;
    added.info.vendorId = vendorId;
    added.info.productId = productId;
    added.info.descriptorReadable = true;
    added.info.reportDescriptor = rebootInterfaceDescriptor(usagePage);
    hidNodes.push_back(added);
}

}  // namespace kolbix::testing
