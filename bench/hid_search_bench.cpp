// What one poll tick's bootloader search costs per foreign HID device: hidOpen, as quiet as
// polling makes it, over a sysfs tree in a temporary directory (the host may have no hidraw
// devices; the tree has the files and links the device layer reads) with no device and with
// N keyboards on USB. Once with every device described on every tick, as the search did
// before it kept its list, and once with the list the Linux tables keep.
//   hid_search_bench [--devices N] [--ticks T]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board_hidraw/hid_access.h"
#include "platform/devices.h"
#include "platform/hid_enumeration.h"
#include "platform/linux/hid_device_list.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double LIMIT_US_PER_DEVICE = 2.0;

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// root/devices/pci0000:00/usb1/1-K/1-K:1.0/0003:046D:C3KK.000K/hidraw/hidrawK, as the kernel
// lays out a USB keyboard, with its class link.
void addKeyboard(const fs::path& root, int k) {
    char hexId[32];
    std::snprintf(hexId, sizeof hexId, "0003:046D:C3%02X.%04X", k, k + 1);
    const std::string port = "1-" + std::to_string(k + 1);
    const fs::path usb = root / "devices/pci0000:00/usb1" / port;
    const fs::path hid = usb / (port + ":1.0") / hexId;
    const std::string name = "hidraw" + std::to_string(k);
    const fs::path node = hid / "hidraw" / name;
    fs::create_directories(node);
    writeFile(usb / "idVendor", "046d\n");
    writeFile(usb / "idProduct", "c300\n");
    writeFile(usb / "bcdDevice", "7200\n");
    char uevent[96];
    std::snprintf(uevent, sizeof uevent, "DRIVER=hid-generic\nHID_ID=0003:0000046D:0000C3%02X\n",
                  k);
    writeFile(hid / "uevent", uevent);
    writeFile(hid / "report_descriptor", std::string("\x05\x01\x09\x06\xA1\x01\xC0", 7));
    writeFile(node / "uevent",
              "MAJOR=240\nMINOR=" + std::to_string(k) + "\nDEVNAME=" + name + "\n");
    fs::create_directory_symlink(hid, node / "device");
    fs::create_directory_symlink(node, root / "class/hidraw" / name);
}

// The Linux HID table's search operations over a tree elsewhere than /sys.
class TreeHid final : public kolbix::platform::HidOps {
  public:
    TreeHid(const std::string& root, bool keepList) : root_(root), keepList_(keepList) {}
    bool enumerate(std::vector<kolbix::platform::HidDeviceInfo>* devices) override {
        return keepList_ ? list_.list(devices)
                         : kolbix::platform::enumerateHidDevicesIn(root_, devices);
    }
    bool describe(kolbix::platform::HidDeviceInfo* device) override {
        return keepList_ ? list_.describe(device) : device->descriptorReadable;
    }
    bool identify(const kolbix::platform::HidDeviceInfo& device,
                  kolbix::platform::HidCapabilities* caps) override {
        return kolbix::platform::parseReportDescriptor(device.reportDescriptor.data(),
                                                       device.reportDescriptor.size(), caps);
    }
    kolbix::DeviceHandle open(const kolbix::platform::HidDeviceInfo&, bool, int* error) override {
        *error = ENODEV;
        return kolbix::DeviceHandle();
    }
    ssize_t read(int, uint8_t*, size_t) override { return -1; }
    ssize_t write(int, const uint8_t*, size_t) override { return -1; }
    int sendFeatureReport(int, const uint8_t*, size_t) override { return -1; }
    bool present(int) override { return false; }
    int lockExclusive(int) override { return 0; }
    void closeHandle(int) override {}

  private:
    std::string root_;
    bool keepList_;
    kolbix::platform::HidDeviceList list_{root_};
};

// Median microseconds of one search over batches of ticks.
double tickMicros(const std::string& root, bool keepList, int ticks) {
    TreeHid hid(root, keepList);
    kolbix::platform::Devices machine;
    machine.hid = &hid;
    kolbix::HidAccess access;
    access.hidQuiet = true;  // polling is quiet once a search has found nothing
    kolbix::hidOpen(access, machine);
    std::vector<double> batches;
    const int perBatch = std::max(1, ticks / 20);
    for (int done = 0; done < ticks; done += perBatch) {
        const auto start = Clock::now();
        for (int i = 0; i < perBatch; ++i) {
            if (kolbix::hidOpen(access, machine) != nullptr) {
                std::fprintf(stderr, "hid_search_bench: a keyboard taken for a bootloader\n");
                std::exit(1);
            }
        }
        batches.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                          perBatch);
    }
    std::sort(batches.begin(), batches.end());
    return batches[batches.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int devices = 20, ticks = 4000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--devices") == 0) {
            devices = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--ticks") == 0) {
            ticks = std::atoi(argv[i + 1]);
        }
    }
    if (devices < 1 || ticks < 1) {
        std::fprintf(stderr, "usage: hid_search_bench [--devices N] [--ticks T]\n");
        return 2;
    }
    char pattern[] = "/tmp/kolbix-search-bench-XXXXXX";
    const fs::path empty = ::mkdtemp(pattern);
    const fs::path full = empty.string() + "-full";
    for (const fs::path& root : {empty, full}) {
        fs::create_directories(root / "class/hidraw");
        fs::create_directories(root / "devices/pci0000:00/usb1");
    }
    for (int k = 0; k < devices; ++k) {
        addKeyboard(full, k);
    }
    std::printf("%-26s %12s %12s %16s\n", "search", "0 dev us", "N dev us", "us/foreign dev");
    for (bool keepList : {false, true}) {
        const double none = tickMicros(empty.string(), keepList, ticks);
        const double some = tickMicros(full.string(), keepList, ticks);
        std::printf("%-26s %12.2f %12.2f %16.3f   (limit %.1f, N = %d, fake sysfs tree)\n",
                    keepList ? "list kept between ticks" : "every device described", none, some,
                    (some - none) / devices, LIMIT_US_PER_DEVICE, devices);
    }
    fs::remove_all(empty);
    fs::remove_all(full);
    return 0;
}
