#include <windows.h>
// clang-format off
#include <cfgmgr32.h>
#include <setupapi.h>
// clang-format on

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

// Without a hub port (a device of no USB hub, such as those of Wine's own HID bus) the device
// instance names its place: Windows gives a device without a serial number an instance per
// place, and one with a serial number the same instance on every port.
std::string placeOfInstance(const std::string& instanceId) {
    const std::string port = portOfInstance(instanceId);
    if (!port.empty() || instanceId.empty())
        return port;
    const size_t slash = instanceId.rfind('\\');
    return slash == std::string::npos ? instanceId : instanceId.substr(slash + 1);
}

std::string instanceOfInterface(const std::string& interfacePath) {
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE)
        return std::string();
    SP_DEVICE_INTERFACE_DATA interface {};
    interface.cbSize = sizeof interface;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    DWORD size = 0;
    bool found = SetupDiOpenDeviceInterfaceW(set, wideOfUtf8(interfacePath).c_str(), 0, &interface);
    if (found) {
        SetupDiGetDeviceInterfaceDetailW(set, &interface, nullptr, 0, &size, nullptr);
        std::vector<unsigned char> buffer(
            std::max<size_t>(size, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        found = SetupDiGetDeviceInterfaceDetailW(
                    set, &interface, detail, static_cast<DWORD>(buffer.size()), nullptr, &device) &&
                SetupDiGetDeviceInstanceIdW(set, &device, id, MAX_DEVICE_ID_LEN, nullptr);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found ? utf8OfWide(id) : std::string();
}

}  // namespace

std::string usbPortOfHidDevice(const HidDeviceInfo& device) {
    return placeOfInstance(instanceIdOfIdentity(device.sysfsPath));
}

std::string usbPortOfHidraw(const std::string& nodePath) {
    return placeOfInstance(instanceOfInterface(nodePath));
}

// The COM ports' places come with their Windows side.
std::string usbPortOfTty(const std::string&) {
    return std::string();
}

}  // namespace kolbix::platform
