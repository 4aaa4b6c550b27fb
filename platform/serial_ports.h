#pragma once
// USB serial ports (ttyACM) of the boards' running programs.
#include <cstdint>
#include <string>
#include <vector>

namespace kolbix::platform {

struct SerialPortInfo {
    std::string nodePath;  // e.g. "/dev/ttyACM0"
    std::string name;      // the port's name as shown to users, e.g. "ttyACM0"
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

// The tty devices whose USB device has the vendor id and one of the product ids, in a stable
// order (by node name).
std::vector<SerialPortInfo> findSerialPorts(uint16_t vendorId,
                                            const std::vector<uint16_t>& productIds);

// The same for a sysfs tree mounted elsewhere than "/sys" (tests build one in a directory).
std::vector<SerialPortInfo> findSerialPortsIn(const std::string& sysRoot, uint16_t vendorId,
                                              const std::vector<uint16_t>& productIds);

// A port's line settings as opening found them, kept opaque here (struct termios).
struct SerialSettings {
    alignas(8) unsigned char bytes[64] = {};
};

// Opens a port without sharing, taking its settings into *found: the fd, or -1 with errno
// (EBUSY when another program holds it).
int openSerialExclusive(const std::string& nodePath, SerialSettings* found);
// Changes only the baud rate (both directions), keeping every other setting.
bool setSerialBaudRate(int fd, unsigned baud);
bool restoreSerialSettings(int fd, const SerialSettings& settings);
// Gives up the exclusive use and closes; nothing for fd -1.
void closeSerialExclusive(int fd);

}  // namespace kolbix::platform
