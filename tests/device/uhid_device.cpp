#include "tests/device/uhid_device.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/hid_enumeration.h"
#include "tests/device/sim_board.h"

namespace kolbix::devicetest {

namespace {

// A boot keyboard's report descriptor, shortened: one input report of eight bytes.
const uint8_t KEYBOARD_DESCRIPTOR[] = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0,
                                       0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08,
                                       0x81, 0x02, 0x95, 0x07, 0x75, 0x08, 0x81, 0x01, 0xC0};

// The node of the uhid device with these ids; "" while there is none.
std::string nodeOf(uint16_t vendorId, uint16_t productId) {
    std::vector<platform::HidDeviceInfo> devices;
    platform::enumerateHidDevices(&devices);
    for (const platform::HidDeviceInfo& device : devices) {
        if (device.vendorId == vendorId && device.productId == productId &&
            device.sysfsPath.find("/uhid/") != std::string::npos) {
            return device.nodePath;
        }
    }
    return "";
}

}  // namespace

UhidDevice::~UhidDevice() {
    destroy();
}

bool UhidDevice::create(uint16_t vendorId, uint16_t productId, int timeoutMs) {
    fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        std::perror("open /dev/uhid");
        return false;
    }
    uhid_event event{};
    event.type = UHID_CREATE2;
    std::snprintf(reinterpret_cast<char*>(event.u.create2.name), sizeof event.u.create2.name,
                  "foreign %04x:%04x", vendorId, productId);
    event.u.create2.rd_size = sizeof KEYBOARD_DESCRIPTOR;
    std::memcpy(event.u.create2.rd_data, KEYBOARD_DESCRIPTOR, sizeof KEYBOARD_DESCRIPTOR);
    event.u.create2.bus = 3;  // USB, as far as the HID core is told
    event.u.create2.vendor = vendorId;
    event.u.create2.product = productId;
    if (::write(fd_, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) {
        std::perror("UHID_CREATE2");
        destroy();
        return false;
    }
    // The kernel adds the device from a work queue, after the write has returned.
    waitUntil(timeoutMs, [&] { return !(node_ = nodeOf(vendorId, productId)).empty(); });
    return !node_.empty();
}

void UhidDevice::destroy() {
    if (fd_ >= 0) {
        ::close(fd_);  // the HID device and its node go with the last close
        fd_ = -1;
    }
    node_.clear();
}

}  // namespace kolbix::devicetest
