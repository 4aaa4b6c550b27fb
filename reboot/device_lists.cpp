#include <algorithm>
#include <utility>

#include "board/board_ids.h"
#include "reboot/board_interfaces.h"
#include "reboot/reboot_run.h"
#include "reboot/verbose_log.h"

namespace kolbix {

namespace {

bool takesRebootRequest(platform::HidOps& hid, const platform::HidDeviceInfo& info) {
    if (info.vendorId != BOARD_VENDOR_ID)
        return false;
    if (std::find(VENDOR_HID_PRODUCT_IDS.begin(), VENDOR_HID_PRODUCT_IDS.end(), info.productId) ==
        VENDOR_HID_PRODUCT_IDS.end()) {
        return false;
    }
    platform::HidDeviceInfo described = info;
    platform::HidCapabilities caps;
    return hid.describe(&described) && hid.identify(described, &caps) &&
           caps.usagePage == VENDOR_HID_USAGE_PAGE;
}

}  // namespace

void find_serial_ports(RebootRun* run) {
    for (const platform::SerialPortInfo& port : run->devices.ports->findSerialPorts(
             BOARD_VENDOR_ID, {SERIAL_PRODUCT_IDS.begin(), SERIAL_PRODUCT_IDS.end()})) {
        verbose_log("  PortName: \"%s\"", port.name.c_str());
        verbose_log("  pathname: %s", port.nodePath.c_str());
        add_serial_name(run, port.nodePath);
    }
}

void add_serial_name(RebootRun* run, const std::string& path) {
    verbose_log("add_serial_name, %s", path.c_str());
    // A path of 3005 characters is cut to its first 2039; one within the limit is kept whole.
    run->serial_ports.push_back(path.substr(0, MAX_SERIAL_PATH));
}

void find_hid_devices(RebootRun* run) {
    std::vector<platform::HidDeviceInfo> present;
    platform::HidOps& hid = *run->devices.hid;
    if (!hid.enumerate(&present))
        return;
    for (const platform::HidDeviceInfo& info : present) {
        if (!takesRebootRequest(hid, info))
            continue;
        int error = 0;
        DeviceHandle node = hid.open(info, false, &error);
        // A node that can't be opened is passed over, and the rest are still tried.
        if (!node.isOpen())
            continue;
        run->hid_devices.push_back(HidRebootTarget{std::move(node), info.vendorId, info.productId});
    }
}

void release_devices(RebootRun* run) {
    // In the order they were opened; each handle closes its node.
    while (!run->hid_devices.empty())
        run->hid_devices.pop_front();
}

}  // namespace kolbix
