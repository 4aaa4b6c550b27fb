#include <cerrno>
#include <ctime>

#include "base/retry_eintr.h"
#include "platform/devices.h"
#include "platform/linux/hid_device_list.h"
#include "platform/linux/hid_io.h"
#include "platform/system_port_ops.h"

namespace kolbix::platform {

namespace {

class LinuxHid final : public HidOps {
  public:
    bool enumerate(std::vector<HidDeviceInfo>* devices) override { return list_.list(devices); }
    bool describe(HidDeviceInfo* device) override { return list_.describe(device); }
    bool identify(const HidDeviceInfo& device, HidCapabilities* caps) override {
        return parseReportDescriptor(device.reportDescriptor.data(), device.reportDescriptor.size(),
                                     caps);
    }
    DeviceHandle open(const HidDeviceInfo& device, bool nonBlocking, int* error) override {
        const int fd = openListedHidDevice(device, nonBlocking);
        *error = fd < 0 ? errno : 0;
        return fd < 0 ? DeviceHandle() : DeviceHandle(this, fd);
    }
    ssize_t read(int fd, uint8_t* buffer, size_t capacity) override {
        return readHidReport(fd, buffer, capacity);
    }
    ssize_t write(int fd, const uint8_t* report, size_t length) override {
        return writeHidReport(fd, report, length);
    }
    int sendFeatureReport(int fd, const uint8_t* report, size_t length) override {
        return sendHidFeatureReport(fd, report, length);
    }
    bool present(int fd) override { return hidNodePresent(fd); }
    int lockExclusive(int fd) override { return lockHidNode(fd); }
    void closeHandle(int fd) override { closeHidNode(fd); }

  private:
    // What the searches know of the devices present; everything else here is stateless.
    HidDeviceList list_;
};

class MonotonicClock final : public Clock {
  public:
    int64_t monotonicNs() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
    }
    void sleepMs(int ms) override {
        timespec wait{ms / 1000, (ms % 1000) * 1000000L};
        retryEintr([&] { return nanosleep(&wait, &wait); });
    }
};

}  // namespace

Devices linuxDevices() {
    // One of each for the whole run: every handle refers to its own table, and the HID table's
    // list of known devices serves every search of the program.
    static LinuxHid hid;
    static MonotonicClock clock;
    return Devices{&hid, &systemPortOps(), &clock};
}

Devices systemDevices() {
    return linuxDevices();
}

const char* hidLogTag() {
    return "HID/linux: ";
}

}  // namespace kolbix::platform
