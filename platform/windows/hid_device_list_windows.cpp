#include <windows.h>
// clang-format off
#include <setupapi.h>
#include <cfgmgr32.h>
// clang-format on
extern "C" {
#include <hidsdi.h>
}

#include <vector>

#include "platform/windows/hid_device_list_windows.h"
#include "platform/windows/win_text.h"

namespace kolbix::platform {

namespace {

// The USB bus of the HID core, as Linux names it; a device whose attributes cannot be read
// keeps 0.
constexpr uint32_t BUS_USB = 3;
constexpr char APPEARANCE_MARK = '|';

// Opened without read or write access: attributes need no more, and no program that holds the
// device can be disturbed by it.
void readAttributes(const std::wstring& path, HidDeviceInfo* info) {
    HANDLE device = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (HidD_GetAttributes(device, &attributes)) {
        info->busType = BUS_USB;
        info->vendorId = attributes.VendorID;
        info->productId = attributes.ProductID;
        info->releaseNumber = attributes.VersionNumber;
    }
    CloseHandle(device);
}

std::string instanceIdOf(HDEVINFO set, SP_DEVINFO_DATA* device) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, device, id, MAX_DEVICE_ID_LEN, nullptr))
        return std::string();
    return utf8OfWide(id);
}

// The interface's path and its device's instance id; false when SetupAPI gives no detail.
bool interfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interface, std::wstring* path,
                     std::string* instanceId) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(set, interface, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return false;
    std::vector<unsigned char> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailW(set, interface, detail, size, nullptr, &device))
        return false;
    *path = detail->DevicePath;
    *instanceId = instanceIdOf(set, &device);
    return true;
}

}  // namespace

std::string instanceIdOfIdentity(const std::string& identity) {
    return identity.substr(0, identity.rfind(APPEARANCE_MARK));
}

std::string WindowsHidList::identityOf(const std::string& instanceId,
                                       std::map<std::string, unsigned>* now) {
    auto known = appearances_.find(instanceId);
    unsigned& appearance = (*now)[instanceId];
    if (appearance == 0)
        appearance = known != appearances_.end() ? known->second : nextAppearance_++;
    return instanceId + APPEARANCE_MARK + std::to_string(appearance);
}

bool WindowsHidList::list(std::vector<HidDeviceInfo>* devices) {
    devices->clear();
    GUID hidClass;
    HidD_GetHidGuid(&hidClass);
    HDEVINFO set =
        SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    std::lock_guard<std::mutex> hold(mutex_);
    std::map<std::string, unsigned> present;
    SP_DEVICE_INTERFACE_DATA interface {};
    interface.cbSize = sizeof interface;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, index, &interface);
         ++index) {
        std::wstring path;
        std::string instanceId;
        if (!interfaceDetail(set, &interface, &path, &instanceId))
            continue;
        HidDeviceInfo info;
        info.nodePath = utf8OfWide(path.c_str());
        info.sysfsPath = identityOf(instanceId.empty() ? info.nodePath : instanceId, &present);
        readAttributes(path, &info);
        devices->push_back(std::move(info));
    }
    SetupDiDestroyDeviceInfoList(set);
    appearances_ = std::move(present);
    return true;
}

}  // namespace kolbix::platform
