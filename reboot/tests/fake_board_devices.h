#pragma once
// Boards for the reboot tool on the one device fake: serial ports and HID interfaces as the
// tool looks for them; every request is stamped with how many status reports the fake loader
// had sent at that moment (requestStamp, set by the test).
#include <string>
#include <vector>

#include "platform/testing/fake_devices.h"
#include "reboot/reboot_run.h"

namespace kolbix::testing {

// A vendor-page (0xFFC9) top-level collection with one feature report, as a running board's
// reboot interface declares it; other pages for the interfaces that must be passed over.
std::vector<uint8_t> rebootInterfaceDescriptor(uint16_t usagePage = 0xFFC9);

class FakeBoardDevices : public FakeDevices {
  public:
    FakeBoardDevices() { nextFd = 100; }

    void addSerialPort(const std::string& node, uint16_t productId = 0x0483);
    void addHidDevice(const std::string& node, uint16_t productId, uint16_t vendorId = 0x16C0,
                      uint16_t usagePage = 0xFFC9);
    // A HID device the tool holds open as fd, closed through this fake.
    HidRebootTarget target(int fd, uint16_t vendorId, uint16_t productId) {
        return HidRebootTarget{DeviceHandle(devices().hid, fd), vendorId, productId};
    }
};

}  // namespace kolbix::testing
