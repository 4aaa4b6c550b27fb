#include "platform/windows/serial_port_search.h"

#include <algorithm>
#include <string>

#include "base/format_string.h"
#include "base/log.h"

namespace kolbix::platform {

namespace {

constexpr unsigned HIGHEST_COM_PORT = 999;

struct IdPattern {
    std::string prefix;
    uint16_t vendorId;
    uint16_t productId;
};

std::vector<IdPattern> idPatterns(uint16_t vendorId, const std::vector<uint16_t>& productIds) {
    std::vector<IdPattern> patterns;
    for (uint16_t productId : productIds)
        patterns.push_back(IdPattern{usbIdPrefix(vendorId, productId), vendorId, productId});
    return patterns;
}

const IdPattern* matchingPattern(const std::string& id, const std::vector<IdPattern>& patterns) {
    for (const IdPattern& pattern : patterns) {
        if (beginsWithIgnoringCase(id, pattern.prefix))
            return &pattern;
    }
    return nullptr;
}

SerialPortInfo portInfo(unsigned number, const IdPattern& ids) {
    const std::string name = formatString("COM%u", number);
    return SerialPortInfo{"\\\\.\\" + name, name, ids.vendorId, ids.productId};
}

// The board's pattern that one of the device's hardware ids matches, or null.
const IdPattern* boardDevice(const PortsClassDevice& device,
                             const std::vector<IdPattern>& patterns) {
    logLine("Device Instance: %lu", static_cast<unsigned long>(device.instance));
    if (!device.hardwareIds)
        return nullptr;
    logLine("  DeviceRegistryProperty: acquired");
    if (device.hardwareIds->type != REGISTRY_TEXT_LIST)
        return nullptr;
    logLine("  Key type: REG_MULTI_SZ");
    const std::vector<std::string> ids = registryTexts(device.hardwareIds->bytes);
    for (const std::string& id : ids)
        logLine("    property: %s", id.c_str());
    for (const std::string& id : ids) {
        if (const IdPattern* pattern = matchingPattern(id, patterns))
            return pattern;
    }
    return nullptr;
}

std::vector<SerialPortInfo> fromPortsClass(const std::vector<PortsClassDevice>& devices,
                                           const std::vector<IdPattern>& patterns) {
    std::vector<SerialPortInfo> ports;
    for (const PortsClassDevice& device : devices) {
        const IdPattern* ids = boardDevice(device, patterns);
        if (ids == nullptr || !device.keyOpened)
            continue;
        logLine("  Registry Key: acquired");
        if (!device.portName || device.portName->type != REGISTRY_TEXT)
            continue;
        if (const unsigned number = comPortNumber(registryText(device.portName->bytes)))
            ports.push_back(portInfo(number, *ids));
    }
    return ports;
}

std::vector<SerialPortInfo> fromSerialComm(PortRecords& records,
                                           const std::vector<IdPattern>& patterns) {
    const IdPattern* ids = nullptr;
    for (const std::string& id : records.presentDeviceIds()) {
        if ((ids = matchingPattern(id, patterns)) != nullptr)
            break;
    }
    if (ids == nullptr)
        return {};
    std::vector<unsigned> numbers;
    for (const SerialCommEntry& entry : records.serialComm()) {
        const std::string name = registryText(entry.port.bytes);
        const unsigned number = entry.port.type == REGISTRY_TEXT ? comPortNumber(name) : 0;
        if (number == 0)
            continue;
        // An entry left behind by a port that has gone names no DOS device any more.
        const std::string target = records.dosDeviceTarget(name);
        logLine("  SERIALCOMM %s: %s -> %s", entry.deviceName.c_str(), name.c_str(),
                target.empty() ? "(no device)" : target.c_str());
        if (!target.empty() && std::find(numbers.begin(), numbers.end(), number) == numbers.end())
            numbers.push_back(number);
    }
    std::sort(numbers.rbegin(), numbers.rend());
    std::vector<SerialPortInfo> ports;
    for (unsigned number : numbers)
        ports.push_back(portInfo(number, *ids));
    return ports;
}

}  // namespace

unsigned comPortNumber(const std::string& name) {
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0)
        return 0;
    unsigned number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        number = number * 10 + static_cast<unsigned>(name[i] - '0');
    }
    return number <= HIGHEST_COM_PORT ? number : 0;
}

std::vector<SerialPortInfo> searchSerialPorts(PortRecords& records, uint16_t vendorId,
                                              const std::vector<uint16_t>& productIds) {
    const std::vector<IdPattern> patterns = idPatterns(vendorId, productIds);
    std::vector<PortsClassDevice> devices;
    if (!records.portsClass(&devices))
        logLine("Unable to get GUID for Ports class");
    if (!devices.empty())
        return fromPortsClass(devices, patterns);
    return fromSerialComm(records, patterns);
}

}  // namespace kolbix::platform
