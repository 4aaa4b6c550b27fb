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

// One port opened without sharing: opening fails when another program holds it.
class ExclusiveSerialPort {
  public:
    ExclusiveSerialPort() = default;
    ~ExclusiveSerialPort();
    ExclusiveSerialPort(const ExclusiveSerialPort&) = delete;
    ExclusiveSerialPort& operator=(const ExclusiveSerialPort&) = delete;

    bool open(const std::string& nodePath);  // false, errno set, when busy or unopenable
    // Changes only the baud rate (both directions), keeping every other setting.
    bool setBaudRate(unsigned baud);
    bool restoreSettings();  // puts back what open() found
    void close();
    bool isOpen() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    bool haveSaved_ = false;
    unsigned char saved_[64] = {};  // struct termios, kept opaque here
};

}  // namespace kolbix::platform
