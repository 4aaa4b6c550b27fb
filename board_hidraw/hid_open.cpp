#include <cerrno>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "board_hidraw/hid_access.h"

namespace kolbix {

namespace {

using platform::HidCapabilities;
using platform::HidDeviceInfo;
using DeniedAppearance = HidAccess::DeniedAppearance;

bool wasReported(const std::vector<DeniedAppearance>& list, const std::string& identity) {
    for (const DeniedAppearance& entry : list) {
        if (entry.identity == identity) {
            return true;
        }
    }
    return false;
}

// An appearance is named by its sysfs path, which runs through the HID device instance that
// kernel numbers anew on every plug, even when the hidraw number comes back the same.
// Keeps the appearances denied in this search, reporting the new ones, and those reported
// earlier that this search did not get to but are still present.
void updateDeniedAppearances(HidAccess& access, const std::vector<HidDeviceInfo>& present,
                             size_t examined, const std::vector<DeniedAppearance>& denied) {
    std::vector<DeniedAppearance> kept;
    for (const DeniedAppearance& entry : denied) {
        if (!wasReported(access.deniedAppearances, entry.identity)) {
            logLine(
                "HID/linux: no permission to open bootloader %s: install the udev rules "
                "(udev/60-kolbix.rules) and plug the board in again",
                entry.nodePath.c_str());
            access.deniedNodeIsNew = true;
        }
        kept.push_back(entry);
    }
    for (size_t i = examined; i < present.size(); ++i) {
        std::string identity = present[i].sysfsPath;
        if (wasReported(access.deniedAppearances, identity) && !wasReported(kept, identity)) {
            kept.push_back({identity, present[i].nodePath});
        }
    }
    access.deniedAppearances = std::move(kept);
    access.deniedNode =
        access.deniedAppearances.empty() ? std::string() : access.deniedAppearances[0].nodePath;
}

// The model when the device's identity and descriptor are those of a bootloader, else 0.
BoardModel identifyBootloader(HidAccess& access, platform::HidOps& hid, const HidDeviceInfo& info) {
    if (!access.hidQuiet) {
        logLine("HID/linux:  vid:%04X pid:%04X ver:%04X", info.vendorId, info.productId,
                info.releaseNumber);
    }
    if (!isBootloaderId(info.vendorId, info.productId)) {
        return 0;
    }
    if (!info.descriptorReadable) {
        if (!access.hidQuiet) {
            logLine("HID/linux: HidD_GetPreparsedData failed");
        }
        return 0;
    }
    HidCapabilities caps;
    if (!hid.identify(info, &caps)) {
        if (!access.hidQuiet) {
            logLine("HID/linux: HidP_GetCaps failed");
        }
        return 0;
    }
    if (!hasBootloaderOutputValue(caps)) {
        return 0;
    }
    if (!access.hidQuiet) {
        logLine("HID/linux:  usage_page:%04X, usage:%04X", caps.usagePage, caps.usage);
    }
    if (!isBootloaderCollection(caps)) {
        return 0;
    }
    return caps.usage;
}

HidDevice* openBootloader(HidAccess& access, platform::HidOps& hid, const HidDeviceInfo& info,
                          BoardModel model, std::vector<DeniedAppearance>* denied) {
    // A board that left between the search and the open may have handed its node to another
    // HID device; that one is taken for a board that has gone.
    int error = 0;
    DeviceHandle node = hid.open(info, false, &error);
    if (!node.isOpen()) {
        if (error == EACCES || error == EPERM) {
            denied->push_back({info.sysfsPath, info.nodePath});
        }
        return nullptr;
    }
    HidDevice* device = new (std::nothrow) HidDevice;
    if (!device) {
        if (!access.hidQuiet) {
            logLine("HID/linux: Unable to allocate memory, %d bytes",
                    static_cast<int>(sizeof(HidDevice)));
        }
        return nullptr;
    }
    device->handle = std::move(node);
    device->model = model;
    device->version = decodeBootloaderVersion(info.releaseNumber);
    device->nodePath = info.nodePath;
    return device;
}

}  // namespace

HidDevice* hidOpen(HidAccess& access, const platform::Devices& machine) {
    platform::HidOps& hid = *machine.hid;
    std::vector<HidDeviceInfo> devices;
    if (!hid.enumerate(&devices)) {
        if (!access.hidQuiet) {
            logLine("HID/linux: SetupDiGetClassDevs failed");
        }
        access.hidQuiet = true;
        return nullptr;
    }
    std::vector<DeniedAppearance> denied;
    for (size_t i = 0; i < devices.size(); ++i) {
        BoardModel model = identifyBootloader(access, hid, devices[i]);
        if (model == 0) {
            continue;
        }
        HidDevice* device = openBootloader(access, hid, devices[i], model, &denied);
        if (device) {
            updateDeniedAppearances(access, devices, i + 1, denied);
            access.hidQuiet = false;
            return device;
        }
    }
    updateDeniedAppearances(access, devices, devices.size(), denied);
    access.hidQuiet = true;
    return nullptr;
}

int hidIsOnline(HidAccess& access, const platform::Devices& machine, HidDevice* device) {
    if (!device) {
        return -1;
    }
    if (machine.hid->present(device->handle.fd())) {
        if (!access.hidQuiet) {
            logLine("HID/linux: HidD_GetPreparsedData ok, device still online :-)");
        }
        access.hidQuiet = true;
        return 0;
    }
    if (!access.hidQuiet) {
        logLine("HID/linux: HidD_GetPreparsedData failed, device assumed disconnected");
    }
    access.hidQuiet = false;
    return -1;
}

}  // namespace kolbix
