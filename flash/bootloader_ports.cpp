#include "flash/bootloader_ports.h"

#include <vector>

#include "board_hidraw/hid_identification.h"
#include "platform/usb_port.h"

namespace kolbix::flash {

std::map<std::string, std::string> bootloadersByPort(const platform::Devices& devices) {
    std::map<std::string, std::string> found;
    std::vector<platform::HidDeviceInfo> present;
    if (!devices.hid->enumerate(&present))
        return found;
    for (platform::HidDeviceInfo& info : present) {
        const std::string port = platform::usbPortOfHidDevice(info);
        if (!port.empty() && identifyBootloader(*devices.hid, &info).model() != 0)
            found[port] = info.sysfsPath;
    }
    return found;
}

}  // namespace kolbix::flash
