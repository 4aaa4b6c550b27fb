#pragma once
// What SetupAPI and the registry tell of the machine's serial ports, gathered without judging
// it. The search (serial_port_search.h) reads it through this table, so that it can be tried on
// a fake: under Wine the Ports class is always empty, and its path is never taken there.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/registry_value.h"

namespace kolbix::platform {

// A present device of the "Ports" setup class.
struct PortsClassDevice {
    uint32_t instance = 0;                     // its number in the class's list
    std::optional<RegistryValue> hardwareIds;  // SPDRP_HARDWAREID, when it could be read
    bool keyOpened = false;                    // its device key in the registry
    std::optional<RegistryValue> portName;     // "PortName" in that key, when it could be read
};

// One value of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: the port driver's device and the port's name.
struct SerialCommEntry {
    std::string deviceName;  // e.g. "\Device\Serial4"
    RegistryValue port;      // e.g. "COM5"
};

class PortRecords {
  public:
    // The class's present devices in list order; false when the class or its list cannot be
    // had.
    virtual bool portsClass(std::vector<PortsClassDevice>* devices) = 0;
    // The device ids (instance paths such as "USB\VID_16C0&PID_0483\...") of every present
    // device of every class.
    virtual std::vector<std::string> presentDeviceIds() = 0;
    virtual std::vector<SerialCommEntry> serialComm() = 0;
    // What the DOS name ("COM5") stands for; empty when it names no device.
    virtual std::string dosDeviceTarget(const std::string& dosName) = 0;

  protected:
    ~PortRecords() = default;
};

// The system's own records.
PortRecords& systemPortRecords();

}  // namespace kolbix::platform
