#include "flash/bootloader_ports.h"

#include <vector>

#include "board_hidraw/hid_access.h"
#include "platform/usb_port.h"

namespace kolbix::flash {

namespace {

// The list gives ids only: the descriptor is read for the devices whose ids are a bootloader's.
bool isBootloader(platform::HidOps& hid, platform::HidDeviceInfo info) {
    platform::HidCapabilities caps;
    return isBootloaderId(info.vendorId, info.productId) && hid.describe(&info) &&
           hid.identify(info, &caps) && hasBootloaderOutputValue(caps) &&
           isBootloaderCollection(caps);
}

}  // namespace

std::map<std::string, std::string> bootloadersByPort(const platform::Devices& devices) {
    std::map<std::string, std::string> found;
    std::vector<platform::HidDeviceInfo> present;
    if (!devices.hid->enumerate(&present))
        return found;
    for (const platform::HidDeviceInfo& info : present) {
        const std::string port = platform::usbPortOfSysfsPath(info.sysfsPath);
        if (!port.empty() && isBootloader(*devices.hid, info))
            found[port] = info.sysfsPath;
    }
    return found;
}

}  // namespace kolbix::flash
