#include <algorithm>

#include "platform/hid_descriptor.h"
#include "reboot/board_interfaces.h"
#include "reboot/reboot_run.h"
#include "reboot/verbose_log.h"

namespace kolbix {

namespace {

bool takesRebootRequest(const platform::HidDeviceInfo& info) {
    if (info.vendorId != BOARD_VENDOR_ID)
        return false;
    if (std::find(HID_PRODUCT_IDS.begin(), HID_PRODUCT_IDS.end(), info.productId) ==
        HID_PRODUCT_IDS.end()) {
        return false;
    }
    platform::HidCapabilities caps;
    return info.descriptorReadable &&
           platform::parseReportDescriptor(info.reportDescriptor.data(),
                                           info.reportDescriptor.size(), &caps) &&
           caps.usagePage == REBOOT_USAGE_PAGE;
}

}  // namespace

void find_serial_ports(RebootRun* run) {
    for (const platform::SerialPortInfo& port :
         run->devices->findSerialPorts(BOARD_VENDOR_ID, SERIAL_PRODUCT_IDS)) {
        verbose_log("  PortName: \"%s\"", port.name.c_str());
        verbose_log("  pathname: %s", port.nodePath.c_str());
        add_serial_name(run, port.nodePath);
    }
}

void add_serial_name(RebootRun* run, const std::string& path) {
    verbose_log("add_serial_name, %s", path.c_str());
    run->serial_ports.push_back(path.substr(0, MAX_SERIAL_PATH));
}

void find_hid_devices(RebootRun* run) {
    std::vector<platform::HidDeviceInfo> present;
    if (!run->devices->enumerateHid(&present))
        return;
    for (const platform::HidDeviceInfo& info : present) {
        if (!takesRebootRequest(info))
            continue;
        int fd = run->devices->openHid(info);
        if (fd < 0)
            continue;
        run->hid_devices.push_back(HidRebootTarget{fd, info.vendorId, info.productId});
    }
}

void release_devices(RebootRun* run) {
    for (const HidRebootTarget& device : run->hid_devices)
        run->devices->closeHid(device.fd);
    run->hid_devices.clear();
}

}  // namespace kolbix
