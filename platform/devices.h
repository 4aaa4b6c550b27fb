#pragma once
// The one seam between the programs and the machine's devices: every HID node, serial port
// and USB disk the system touches is reached through these tables. The system's backend fills
// them once (systemDevices()); each program's main() hands them on, and headless tests put the
// one fake (platform/testing/fake_devices.h) in their place.
//
// Failures are -1 (or false) with errno as the backend set it, unless a line says otherwise.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/device_handle.h"
#include "platform/hid_descriptor.h"
#include "platform/hid_enumeration.h"
#include "platform/serial_ports.h"
#include "platform/usb_disk.h"

namespace kolbix::platform {

// A HID node. The fd arguments are a handle's fd(); closing is the handle's.
class HidOps : public HandleCloser {
  public:
    // Every HID device present with its node, sysfs identity, bus, vendor and product; false
    // when the list itself cannot be had. The release number and the report descriptor may
    // be left out: describe() adds them to the devices whose ids matter.
    virtual bool enumerate(std::vector<HidDeviceInfo>* devices) = 0;
    // Adds the release number and the report descriptor to a device that enumerate() gave;
    // false when the descriptor cannot be read. A table whose list holds them already has
    // nothing to add. Pure, so that a table that wraps another cannot forget to pass it on.
    virtual bool describe(HidDeviceInfo* device) = 0;
    // What the listed device's report descriptor declares; false when it does not parse.
    virtual bool identify(const HidDeviceInfo& device, HidCapabilities* caps) = 0;
    // Opens the listed device read-write (non-blocking for reads when asked) if the node is
    // still that device. Closed handle and *error = errno when not: ENODEV when another
    // device has taken its node, EACCES or EPERM without permission.
    virtual DeviceHandle open(const HidDeviceInfo& device, bool nonBlocking, int* error) = 0;
    // One input report; on a non-blocking node -1 with EAGAIN when none is waiting.
    virtual ssize_t read(int fd, uint8_t* buffer, size_t capacity) = 0;
    // One output report, report[0] the report id: the bytes written.
    virtual ssize_t write(int fd, const uint8_t* report, size_t length) = 0;
    virtual int sendFeatureReport(int fd, const uint8_t* report, size_t length) = 0;  // 0 or -1
    // True while the device behind fd is still connected.
    virtual bool present(int fd) = 0;
    // Takes the advisory exclusive lock on the node without waiting, so that one program at a
    // time works on a board: 0, or -1 with EWOULDBLOCK when another open of the node holds
    // it. The lock goes with the handle.
    virtual int lockExclusive(int fd) = 0;

  protected:
    ~HidOps() = default;
};

// The boards' serial ports and USB disks, as the reboot tool needs them.
class PortOps : public HandleCloser {
  public:
    // Ports whose USB device has the vendor id and one of the product ids, by node name.
    virtual std::vector<SerialPortInfo> findSerialPorts(
        uint16_t vendorId, const std::vector<uint16_t>& productIds) = 0;
    // Opens a port without sharing (closed handle, errno EBUSY, when another program holds
    // it) and takes its settings into *found.
    virtual DeviceHandle openSerialExclusive(const std::string& path, SerialSettings* found) = 0;
    // Changes only the baud rate (both directions), keeping every other setting.
    virtual bool setSerialBaudRate(int fd, unsigned baud) = 0;
    virtual bool restoreSerialSettings(int fd, const SerialSettings& settings) = 0;
    // Whole disks whose USB device has the vendor and product id, by node name.
    virtual std::vector<UsbDiskInfo> findUsbDisks(uint16_t vendorId, uint16_t productId) = 0;
    // Unmounts and ejects the medium: 0, or -1 with a reason for the caller's messages.
    virtual int ejectUsbDisk(const UsbDiskInfo& disk, std::string* reason) = 0;

  protected:
    ~PortOps() = default;
};

// Time as the device code waits on it: retries, pauses between requests.
class Clock {
  public:
    virtual int64_t monotonicNs() = 0;
    virtual void sleepMs(int ms) = 0;

  protected:
    ~Clock() = default;
};

struct Devices {
    HidOps* hid = nullptr;
    PortOps* ports = nullptr;
    Clock* clock = nullptr;
};

// The HID devices, serial ports, USB disks and the monotonic clock of this machine, from the
// backend of the system the program was built for; the tables live for the whole run.
Devices systemDevices();
// The same tables under the Linux backend's name (hidraw, ttyACM, sysfs).
Devices linuxDevices();

// How the device layer's log lines begin on this system: "HID/linux: ", "HID/win32: ".
const char* hidLogTag();

}  // namespace kolbix::platform
