#include <windows.h>

#include <cerrno>

#include "platform/devices.h"
#include "platform/system_port_ops.h"
#include "platform/windows/handle_fd.h"
#include "platform/windows/hid_caps_windows.h"
#include "platform/windows/hid_device_list_windows.h"
#include "platform/windows/hid_nodes_windows.h"
#include "platform/windows/win_text.h"

namespace kolbix::platform {

namespace {

// Asks the device itself, as Windows keeps no report descriptor to read: opened without read
// or write access, so that a device another program holds answers as well.
bool queryCapabilities(const HidDeviceInfo& device, HidCapabilities* caps) {
    HANDLE handle =
        CreateFileW(wideOfUtf8(device.nodePath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    HidReportLengths lengths;
    const bool read = readHidCapabilities(handle, caps, &lengths);
    CloseHandle(handle);
    return read;
}

class WindowsHid final : public HidOps {
  public:
    bool enumerate(std::vector<HidDeviceInfo>* devices) override { return list_.list(devices); }
    // The release number came with the list; the parsed descriptor is the device's to give.
    bool describe(HidDeviceInfo* device) override {
        HidCapabilities caps;
        device->descriptorReadable = queryCapabilities(*device, &caps);
        return device->descriptorReadable;
    }
    bool identify(const HidDeviceInfo& device, HidCapabilities* caps) override {
        return queryCapabilities(device, caps);
    }
    DeviceHandle open(const HidDeviceInfo& device, bool nonBlocking, int* error) override {
        const int fd = nodes_.open(device, nonBlocking);
        *error = fd < 0 ? errno : 0;
        return fd < 0 ? DeviceHandle() : DeviceHandle(this, fd);
    }
    ssize_t read(int fd, uint8_t* buffer, size_t capacity) override {
        return nodes_.read(fd, buffer, capacity);
    }
    ssize_t write(int fd, const uint8_t* report, size_t length) override {
        return nodes_.write(fd, report, length);
    }
    int sendFeatureReport(int fd, const uint8_t* report, size_t length) override {
        return nodes_.sendFeatureReport(fd, report, length);
    }
    bool present(int fd) override { return nodes_.present(fd); }
    int lockExclusive(int fd) override { return nodes_.lockExclusive(fd); }
    void closeHandle(int fd) override { nodes_.close(fd); }

  private:
    WindowsHidList list_;
    HidNodes nodes_;
};

class PerformanceClock final : public Clock {
  public:
    PerformanceClock() { QueryPerformanceFrequency(&frequency_); }
    int64_t monotonicNs() override {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const int64_t seconds = now.QuadPart / frequency_.QuadPart;
        const int64_t rest = now.QuadPart % frequency_.QuadPart;
        return seconds * 1000000000 + rest * 1000000000 / frequency_.QuadPart;
    }
    void sleepMs(int ms) override { Sleep(ms < 0 ? 0 : static_cast<DWORD>(ms)); }

  private:
    LARGE_INTEGER frequency_{};
};

}  // namespace

Devices systemDevices() {
    // One of each for the whole run: every handle refers to its own table.
    static WindowsHid hid;
    static PerformanceClock clock;
    return Devices{&hid, &systemPortOps(), &clock};
}

const char* hidLogTag() {
    return "HID/win32: ";
}

}  // namespace kolbix::platform
