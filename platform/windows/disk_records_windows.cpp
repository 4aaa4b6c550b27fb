#include <windows.h>
// After windows.h, which they need.
#include <cfgmgr32.h>
#include <initguid.h>
#include <setupapi.h>
// With initguid.h before it, this defines the disk interface class here.
#include <winioctl.h>

#include "base/format_string.h"
#include "platform/windows/disk_records.h"

namespace kolbix::platform {

namespace {

constexpr ULONG ID_LIMIT = 1024;

class SystemDiskRecords final : public DiskRecords {
  public:
    bool presentDisks(std::vector<uint32_t>* nodes) override {
        HDEVINFO list = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_DISK, nullptr, nullptr,
                                             DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (list == INVALID_HANDLE_VALUE)
            return false;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &device); ++i)
            nodes->push_back(device.DevInst);
        SetupDiDestroyDeviceInfoList(list);
        return true;
    }

    bool deviceId(uint32_t node, std::string* id) override {
        char text[ID_LIMIT] = {};
        if (CM_Get_Device_ID_ExA(node, text, ID_LIMIT, 0, nullptr) != CR_SUCCESS)
            return false;
        *id = text;
        return true;
    }

    bool parent(uint32_t node, uint32_t* above) override {
        DEVINST found = 0;
        if (CM_Get_Parent(&found, node, 0) != CR_SUCCESS)
            return false;
        *above = found;
        return true;
    }

    int requestEject(const std::string& deviceId, std::string* reason) override {
        DEVINST node = 0;
        CONFIGRET result = CM_Locate_DevNodeA(&node, const_cast<char*>(deviceId.c_str()),
                                              CM_LOCATE_DEVNODE_NORMAL);
        if (result != CR_SUCCESS) {
            *reason = formatString("device %s not found (CONFIGRET %lu)", deviceId.c_str(),
                                   static_cast<unsigned long>(result));
            return -1;
        }
        PNP_VETO_TYPE veto = PNP_VetoTypeUnknown;
        char vetoName[MAX_PATH] = {};
        result = CM_Request_Device_EjectA(node, &veto, vetoName, MAX_PATH, 0);
        // With a veto asked for, a refusal may still come back as success.
        if (result == CR_SUCCESS && veto == PNP_VetoTypeUnknown)
            return 0;
        *reason = formatString("refused (CONFIGRET %lu, veto type %d%s%s)",
                               static_cast<unsigned long>(result), static_cast<int>(veto),
                               vetoName[0] != '\0' ? ", by " : "", vetoName);
        return -1;
    }
};

}  // namespace

DiskRecords& systemDiskRecords() {
    // Stateless; one for the run.
    static SystemDiskRecords records;
    return records;
}

}  // namespace kolbix::platform
