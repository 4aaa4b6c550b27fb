#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include "platform/windows/port_records.h"

namespace kolbix::platform {

namespace {

constexpr DWORD VALUE_LIMIT = 1024;  // hardware ids and port names: bytes read at most

std::optional<RegistryValue> hardwareIds(HDEVINFO list, SP_DEVINFO_DATA* device) {
    RegistryValue value;
    value.bytes.resize(VALUE_LIMIT);
    DWORD type = 0;
    DWORD size = 0;
    if (!SetupDiGetDeviceRegistryPropertyA(list, device, SPDRP_HARDWAREID, &type,
                                           reinterpret_cast<BYTE*>(value.bytes.data()), VALUE_LIMIT,
                                           &size)) {
        return std::nullopt;
    }
    value.type = type;
    value.bytes.resize(size < VALUE_LIMIT ? size : VALUE_LIMIT);
    return value;
}

std::optional<RegistryValue> queryValue(HKEY key, const char* name) {
    RegistryValue value;
    value.bytes.resize(VALUE_LIMIT);
    DWORD type = 0;
    DWORD size = VALUE_LIMIT;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.bytes.data()),
                         &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.type = type;
    value.bytes.resize(size);
    return value;
}

PortsClassDevice describe(HDEVINFO list, DWORD index, SP_DEVINFO_DATA* device) {
    PortsClassDevice found;
    found.instance = index;
    found.hardwareIds = hardwareIds(list, device);
    HKEY key = SetupDiOpenDevRegKey(list, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key != INVALID_HANDLE_VALUE) {
        found.keyOpened = true;
        found.portName = queryValue(key, "PortName");
        RegCloseKey(key);
    }
    return found;
}

std::string instanceId(HDEVINFO list, SP_DEVINFO_DATA* device) {
    char id[VALUE_LIMIT] = {};
    if (!SetupDiGetDeviceInstanceIdA(list, device, id, sizeof id, nullptr))
        return {};
    return id;
}

class SystemPortRecords final : public PortRecords {
  public:
    bool portsClass(std::vector<PortsClassDevice>* devices) override {
        GUID guid;
        DWORD count = 0;
        if (!SetupDiClassGuidsFromNameA("Ports", &guid, 1, &count) || count == 0)
            return false;
        HDEVINFO list = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT);
        if (list == INVALID_HANDLE_VALUE)
            return false;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &device); ++i)
            devices->push_back(describe(list, i, &device));
        SetupDiDestroyDeviceInfoList(list);
        return true;
    }

    std::vector<std::string> presentDeviceIds() override {
        std::vector<std::string> ids;
        HDEVINFO list =
            SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
        if (list == INVALID_HANDLE_VALUE)
            return ids;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &device); ++i) {
            std::string id = instanceId(list, &device);
            if (!id.empty())
                ids.push_back(std::move(id));
        }
        SetupDiDestroyDeviceInfoList(list);
        return ids;
    }

    std::vector<SerialCommEntry> serialComm() override {
        std::vector<SerialCommEntry> entries;
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                          &key) != ERROR_SUCCESS) {
            return entries;
        }
        for (DWORD i = 0;; ++i) {
            char name[VALUE_LIMIT];
            DWORD nameSize = sizeof name;
            SerialCommEntry entry;
            entry.port.bytes.resize(VALUE_LIMIT);
            DWORD type = 0;
            DWORD size = VALUE_LIMIT;
            const LONG result =
                RegEnumValueA(key, i, name, &nameSize, nullptr, &type,
                              reinterpret_cast<BYTE*>(entry.port.bytes.data()), &size);
            if (result == ERROR_NO_MORE_ITEMS)
                break;
            if (result != ERROR_SUCCESS)
                continue;
            entry.deviceName.assign(name, nameSize);
            entry.port.type = type;
            entry.port.bytes.resize(size);
            entries.push_back(std::move(entry));
        }
        RegCloseKey(key);
        return entries;
    }

    std::string dosDeviceTarget(const std::string& dosName) override {
        char target[VALUE_LIMIT] = {};
        if (QueryDosDeviceA(dosName.c_str(), target, sizeof target) == 0)
            return {};
        return target;  // the first of the texts: what the name stands for now
    }
};

}  // namespace

PortRecords& systemPortRecords() {
    // Stateless; one for the run.
    static SystemPortRecords records;
    return records;
}

}  // namespace kolbix::platform
