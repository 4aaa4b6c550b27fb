#pragma once
// Bootloaders and other HID devices on the one device fake, whose nodes can be made to refuse
// opening or writing and whose clock only moves when asked.
#include <string>
#include <vector>

#include "base/log.h"
#include "platform/testing/fake_devices.h"

namespace kolbix::fixtures {

using FakeHidDevice = testing::FakeHidNode;

class FakeHid : public testing::FakeDevices {
  public:
    FakeHid() { writesTakenFrom = 0; }  // every write is refused unless a test says otherwise

    // A bootloader of this model, its descriptor as the identification wants it.
    static FakeHidDevice bootloader(uint32_t model, int index, uint16_t release = 0x0101) {
        FakeHidDevice device;
        device.info.nodePath = "/dev/hidraw" + std::to_string(index);
        device.info.sysfsPath = "/sys/devices/usb1/0003:16C0:0478." + std::to_string(index);
        device.info.vendorId = 0x16C0;
        device.info.productId = 0x0478;
        device.info.releaseNumber = release;
        device.info.descriptorReadable = true;
        platform::HidCapabilities caps;
        caps.usagePage = 0xFF9C;
        caps.usage = static_cast<uint16_t>(model);
        caps.outputValueUsages = {model == 27 ? uint16_t{0x2D} : uint16_t{0x01}};
        device.caps = caps;
        return device;
    }

    static FakeHidDevice other(uint16_t vendorId, uint16_t productId, int index) {
        FakeHidDevice device;
        device.info.nodePath = "/dev/hidraw" + std::to_string(index);
        device.info.sysfsPath = "/sys/devices/usb1/other." + std::to_string(index);
        device.info.vendorId = vendorId;
        device.info.productId = productId;
        device.info.descriptorReadable = true;
        device.caps = platform::HidCapabilities{};
        return device;
    }
};

// Collects log lines for the life of the object.
class LogCollector {
  public:
    LogCollector() {
        bindLog([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCollector() { bindLog(nullptr); }
    std::vector<std::string> take() {
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }
    std::vector<std::string> lines;
};

}  // namespace kolbix::fixtures
