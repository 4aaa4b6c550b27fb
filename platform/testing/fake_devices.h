#pragma once
// The one stand-in for the machine's devices in headless tests: in-memory HID nodes, serial
// ports and USB disks, and a clock that moves only when something sleeps. Each table works
// from the lists below by default; a test that needs a board with behaviour of its own (a
// simulated bootloader, a socket standing in for a node) sets the hook of that operation.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/devices.h"

namespace kolbix::testing {

struct FakeHidNode {
    platform::HidDeviceInfo info;
    // What identify() says; without it the node's descriptor bytes are parsed.
    std::optional<platform::HidCapabilities> caps;
    bool parses = true;
    int openError = 0;           // errno the open fails with; 0: opens
    bool heldElsewhere = false;  // another program holds the node's lock
};

// A request that reached a device, with the test's stamp at that moment.
struct DeviceRequest {
    std::string what;  // "serial /dev/ttyACM0", "feature 100", "eject /dev/sdb"
    int stamp = 0;
};

class FakeDevices {
  public:
    FakeDevices() = default;
    FakeDevices(const FakeDevices&) = delete;
    FakeDevices& operator=(const FakeDevices&) = delete;

    // The tables to hand to the code under test; valid while this object lives.
    platform::Devices devices();

    // HID nodes, listed in this order.
    std::vector<FakeHidNode> hidNodes;
    bool listAvailable = true;
    bool hidPresent = true;  // what present() says of an open node
    // Writes: attempts from this one on (the first is 1) are taken; 0: none is. A refused
    // attempt returns refusedWriteResult (-1: the call fails) and costs writeCostNs.
    int writesTakenFrom = 1;
    ssize_t refusedWriteResult = -1;
    int64_t writeCostNs = 0;
    bool featureRefused = false;
    int nextFd = 10;

    // Hooks that replace the default of one operation.
    std::function<bool(std::vector<platform::HidDeviceInfo>*)> onEnumerate;
    // The fd to hand out, or -1 with *error set.
    std::function<int(const platform::HidDeviceInfo&, bool nonBlocking, int* error)> onOpen;
    std::function<ssize_t(int fd, uint8_t* buffer, size_t capacity)> onRead;
    std::function<ssize_t(int fd, const uint8_t* report, size_t length)> onWrite;
    std::function<bool(int fd)> onPresent;
    std::function<int(int fd)> onLock;    // 0, or -1 with errno
    std::function<void(int fd)> onClose;  // called besides the record below

    std::vector<std::string> describedNodes;  // node paths, one per describe()
    std::vector<int> openedFds;
    std::vector<int> closedFds;
    // The open HID fds that hold their node's lock; as with flock, two opens of one node
    // exclude each other, also within the program under test.
    std::set<int> lockedFds;
    int writeAttempts = 0;
    std::vector<std::vector<uint8_t>> featureReports;

    // Serial ports and disks.
    std::vector<platform::SerialPortInfo> serialPorts;
    std::set<std::string> heldPorts;  // another program has these open
    std::vector<unsigned> baudRates;  // every baud rate set, in order (0 = restored)
    std::vector<platform::UsbDiskInfo> disks;
    uint16_t disksVendorId = 0x16C0;  // the USB device the disks belong to
    uint16_t disksProductId = 0x0484;
    int ejectRefusals = 0;  // refusals before an eject works
    std::vector<int> closedSerialFds;

    // Every request, stamped by requestStamp.
    std::vector<DeviceRequest> requests;
    std::function<int()> requestStamp = [] { return 0; };

    // The clock.
    int64_t nowNs = 1000000000;
    int64_t sleepOvershootNs = 0;  // each sleep lasts this much longer than asked
    std::vector<int> sleeps;
    int sleptMs = 0;
    std::function<int64_t()> onMonotonicNs;
    std::function<void(int ms)> onSleep;

  private:
    class Hid final : public platform::HidOps {
      public:
        explicit Hid(FakeDevices& owner) : owner_(owner) {}
        bool enumerate(std::vector<platform::HidDeviceInfo>* devices) override;
        bool describe(platform::HidDeviceInfo* device) override;
        bool identify(const platform::HidDeviceInfo& device,
                      platform::HidCapabilities* caps) override;
        DeviceHandle open(const platform::HidDeviceInfo& device, bool nonBlocking,
                          int* error) override;
        ssize_t read(int fd, uint8_t* buffer, size_t capacity) override;
        ssize_t write(int fd, const uint8_t* report, size_t length) override;
        int sendFeatureReport(int fd, const uint8_t* report, size_t length) override;
        bool present(int fd) override;
        int lockExclusive(int fd) override;
        void closeHandle(int fd) override;

      private:
        bool lockedByAnotherOpen(int fd, const std::string& nodePath) const;

        FakeDevices& owner_;
        std::map<int, std::string> nodeOfFd_;  // the node each open fd belongs to
    };
    class Ports final : public platform::PortOps {
      public:
        explicit Ports(FakeDevices& owner) : owner_(owner) {}
        std::vector<platform::SerialPortInfo> findSerialPorts(
            uint16_t vendorId, const std::vector<uint16_t>& productIds) override;
        DeviceHandle openSerialExclusive(const std::string& path,
                                         platform::SerialSettings* found) override;
        bool setSerialBaudRate(int fd, unsigned baud) override;
        bool restoreSerialSettings(int fd, const platform::SerialSettings& settings) override;
        std::vector<platform::UsbDiskInfo> findUsbDisks(uint16_t vendorId,
                                                        uint16_t productId) override;
        int ejectUsbDisk(const platform::UsbDiskInfo& disk, std::string* reason) override;
        void closeHandle(int fd) override;

      private:
        FakeDevices& owner_;
        std::vector<std::pair<int, std::string>> open_;  // fd and path of each open port
        int nextFd_ = 1000;                              // apart from the HID nodes' numbers
    };
    class Time final : public platform::Clock {
      public:
        explicit Time(FakeDevices& owner) : owner_(owner) {}
        int64_t monotonicNs() override;
        void sleepMs(int ms) override;

      private:
        FakeDevices& owner_;
    };

    void record(const std::string& what) { requests.push_back({what, requestStamp()}); }
    const FakeHidNode* nodeAt(const std::string& nodePath) const;

    Hid hid_{*this};
    Ports ports_{*this};
    Time time_{*this};
};

}  // namespace kolbix::testing
