#include <windows.h>
// clang-format off
#include <cfgmgr32.h>
#include <setupapi.h>
// clang-format on
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/usb_port.h"
#include "platform/windows/hid_device_list_windows.h"
#include "platform/windows/win_text.h"

namespace kolbix::platform {

namespace {

// Windows says where a USB device sits as "Port_#0003.Hub_#0001": hub numbers are the USB
// stack's own and unique on the machine, so hub and port name the place as "1-3".
std::string portOfLocation(const wchar_t* location) {
    unsigned port = 0, hub = 0;
    if (std::swscanf(location, L"Port_#%u.Hub_#%u", &port, &hub) != 2 || port == 0 || hub == 0)
        return std::string();
    return std::to_string(hub) + "-" + std::to_string(port);
}

std::string locationPortOf(DEVINST device) {
    wchar_t location[256] = {};
    ULONG size = sizeof location;
    if (CM_Get_DevNode_Registry_PropertyW(device, CM_DRP_LOCATION_INFORMATION, nullptr, location,
                                          &size, 0) != CR_SUCCESS)
        return std::string();
    return portOfLocation(location);
}

// The hub port of the first device on the way up that has one (the HID collection itself, its
// interface, the USB device).
std::string portOfInstance(const std::string& instanceId) {
    DEVINST device = 0;
    std::wstring id = wideOfUtf8(instanceId);
    if (CM_Locate_DevNodeW(&device, id.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS)
        return std::string();
    for (int depth = 0; depth < 8; ++depth) {
        const std::string port = locationPortOf(device);
        if (!port.empty())
            return port;
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, device, 0) != CR_SUCCESS)
            break;
        device = parent;
    }
    return std::string();
}

// The serial number the device itself reports; "" when it has none.
std::string serialOfInterface(const std::string& interfacePath) {
    HANDLE device =
        CreateFileW(wideOfUtf8(interfacePath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return std::string();
    wchar_t serial[128] = {};
    const bool read = HidD_GetSerialNumberString(device, serial, sizeof serial - sizeof(wchar_t));
    CloseHandle(device);
    return read ? utf8OfWide(serial) : std::string();
}

// A device on no USB hub (those of Wine's own HID bus, which knows no hubs) is named by its
// serial number, which a board keeps in its bootloader and in its program as it keeps its
// port; without one, by its device instance.
std::string placeOf(const std::string& instanceId, const std::string& interfacePath) {
    std::string place = portOfInstance(instanceId);
    if (place.empty())
        place = serialOfInterface(interfacePath);
    return place.empty() ? instanceId : place;
}

// The instance of the HID interface with that path, from the class's list (paths compare
// without regard to case, as Windows treats them).
std::string instanceOfInterface(const std::string& interfacePath) {
    std::vector<HidDeviceInfo> devices;
    WindowsHidList list;
    if (!list.list(&devices))
        return std::string();
    for (const HidDeviceInfo& device : devices) {
        if (CompareStringOrdinal(wideOfUtf8(device.nodePath).c_str(), -1,
                                 wideOfUtf8(interfacePath).c_str(), -1, TRUE) == CSTR_EQUAL)
            return instanceIdOfIdentity(device.sysfsPath);
    }
    return std::string();
}

}  // namespace

std::string usbPortOfHidDevice(const HidDeviceInfo& device) {
    return placeOf(instanceIdOfIdentity(device.sysfsPath), device.nodePath);
}

std::string usbPortOfHidraw(const std::string& nodePath) {
    const std::string instanceId = instanceOfInterface(nodePath);
    return instanceId.empty() ? std::string() : placeOf(instanceId, nodePath);
}

// The COM ports' places come with their Windows side.
std::string usbPortOfTty(const std::string&) {
    return std::string();
}

}  // namespace kolbix::platform
