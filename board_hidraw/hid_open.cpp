#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "board_hidraw/hid_access.h"
#include "board_hidraw/hid_identification.h"

namespace kolbix {

namespace {

using platform::HidDeviceInfo;
using SkippedAppearance = HidAccess::SkippedAppearance;
using Appearances = std::vector<SkippedAppearance>;

// The bootloaders one search had to leave alone, by reason.
struct SkippedInSearch {
    Appearances denied;  // no permission to open the node
    Appearances busy;    // another program holds the node's lock
};

bool wasReported(const Appearances& list, const std::string& identity) {
    for (const SkippedAppearance& entry : list) {
        if (entry.identity == identity) {
            return true;
        }
    }
    return false;
}

// An appearance is named by its sysfs path, which runs through the HID device instance that
// kernel numbers anew on every plug, even when the hidraw number comes back the same.
// Returns the appearances skipped in this search, reporting the new ones, and those reported
// earlier that this search did not get to but are still present.
Appearances keepAppearances(const Appearances& reported, const Appearances& skipped,
                            const std::vector<HidDeviceInfo>& present, size_t examined,
                            const std::function<void(const SkippedAppearance&)>& reportNew) {
    Appearances kept;
    for (const SkippedAppearance& entry : skipped) {
        if (!wasReported(reported, entry.identity)) {
            reportNew(entry);
        }
        kept.push_back(entry);
    }
    for (size_t i = examined; i < present.size(); ++i) {
        const std::string& identity = present[i].sysfsPath;
        if (wasReported(reported, identity) && !wasReported(kept, identity)) {
            kept.push_back({identity, present[i].nodePath});
        }
    }
    return kept;
}

std::string firstNode(const Appearances& list) {
    return list.empty() ? std::string() : list[0].nodePath;
}

void updateSkippedAppearances(HidAccess& access, const std::vector<HidDeviceInfo>& present,
                              size_t examined, const SkippedInSearch& skipped) {
    auto reportDenied = [&access](const SkippedAppearance& entry) {
        logLine(
            "%sno permission to open bootloader %s: install the udev rules "
            "(udev/60-kolbix.rules) and plug the board in again",
            platform::hidLogTag(), entry.nodePath.c_str());
        access.deniedNodeIsNew = true;
    };
    auto reportBusy = [](const SkippedAppearance& entry) {
        logLine("%sbootloader %s is in use by another program, left alone", platform::hidLogTag(),
                entry.nodePath.c_str());
    };
    access.deniedAppearances =
        keepAppearances(access.deniedAppearances, skipped.denied, present, examined, reportDenied);
    access.busyAppearances =
        keepAppearances(access.busyAppearances, skipped.busy, present, examined, reportBusy);
    access.deniedNode = firstNode(access.deniedAppearances);
    access.busyNode = firstNode(access.busyAppearances);
}

// The lines a search that is not quiet writes for one device, as far as its identification got.
void logIdentification(const BootloaderIdentity& found, const HidDeviceInfo& info) {
    logLine("%s vid:%04X pid:%04X ver:%04X", platform::hidLogTag(), info.vendorId, info.productId,
            info.releaseNumber);
    switch (found.match) {
        case BootloaderMatch::DescriptorUnreadable:
            logLine("%sHidD_GetPreparsedData failed", platform::hidLogTag());
            break;
        case BootloaderMatch::DescriptorUnparsed:
            logLine("%sHidP_GetCaps failed", platform::hidLogTag());
            break;
        case BootloaderMatch::OtherCollection:
        case BootloaderMatch::Bootloader:
            logLine("%s usage_page:%04X, usage:%04X", platform::hidLogTag(), found.caps.usagePage,
                    found.caps.usage);
            break;
        case BootloaderMatch::OtherIds:
        case BootloaderMatch::OtherOutputValue:
            break;
    }
}

// The model when the device is a bootloader, else 0. The release number of another device is
// read only when the search is to log it: a quiet search costs a foreign device no more than
// its place in the list.
BoardModel identifyForSearch(HidAccess& access, platform::HidOps& hid, HidDeviceInfo& info) {
    const BootloaderIdentity found = identifyBootloader(hid, &info);
    if (!access.hidQuiet) {
        if (found.match == BootloaderMatch::OtherIds) {
            hid.describe(&info);
        }
        logIdentification(found, info);
    }
    return found.model();
}

// Reports from two programs must not mix on one board: only the holder of the node's lock
// writes to it, and a board held by another program is left to that one.
bool lockBootloader(HidAccess& access, platform::HidOps& hid, const DeviceHandle& node,
                    const HidDeviceInfo& info, SkippedInSearch* skipped) {
    if (hid.lockExclusive(node.fd()) == 0) {
        return true;
    }
    const int error = errno;
    if (error == EWOULDBLOCK) {
        skipped->busy.push_back({info.sysfsPath, info.nodePath});
    } else if (!access.hidQuiet) {
        logLine("%sunable to lock bootloader %s: %s", platform::hidLogTag(), info.nodePath.c_str(),
                std::strerror(error));
    }
    return false;
}

HidDevice* openCandidate(HidAccess& access, platform::HidOps& hid, const HidDeviceInfo& info,
                         BoardModel model, SkippedInSearch* skipped) {
    // A board that left between the search and the open may have handed its node to another
    // HID device; that one is taken for a board that has gone.
    int error = 0;
    DeviceHandle node = hid.open(info, false, &error);
    if (!node.isOpen()) {
        if (error == EACCES || error == EPERM) {
            skipped->denied.push_back({info.sysfsPath, info.nodePath});
        }
        return nullptr;
    }
    if (!lockBootloader(access, hid, node, info, skipped)) {
        return nullptr;
    }
    HidDevice* device = new (std::nothrow) HidDevice;
    if (!device) {
        if (!access.hidQuiet) {
            logLine("%sUnable to allocate memory, %d bytes", platform::hidLogTag(),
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
            logLine("%sSetupDiGetClassDevs failed", platform::hidLogTag());
        }
        access.hidQuiet = true;
        return nullptr;
    }
    SkippedInSearch skipped;
    for (size_t i = 0; i < devices.size(); ++i) {
        BoardModel model = identifyForSearch(access, hid, devices[i]);
        if (model == 0) {
            continue;
        }
        HidDevice* device = openCandidate(access, hid, devices[i], model, &skipped);
        if (device) {
            updateSkippedAppearances(access, devices, i + 1, skipped);
            access.hidQuiet = false;
            return device;
        }
    }
    updateSkippedAppearances(access, devices, devices.size(), skipped);
    access.hidQuiet = true;
    return nullptr;
}

int hidIsOnline(HidAccess& access, const platform::Devices& machine, HidDevice* device) {
    if (!device) {
        return -1;
    }
    if (machine.hid->present(device->handle.fd())) {
        if (!access.hidQuiet) {
            logLine("%sHidD_GetPreparsedData ok, device still online :-)", platform::hidLogTag());
        }
        access.hidQuiet = true;
        return 0;
    }
    if (!access.hidQuiet) {
        logLine("%sHidD_GetPreparsedData failed, device assumed disconnected",
                platform::hidLogTag());
    }
    access.hidQuiet = false;
    return -1;
}

}  // namespace kolbix
