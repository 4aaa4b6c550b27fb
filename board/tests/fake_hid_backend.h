/*
 * Lets tests drive code that works through a HidBackend without hardware. FakeHid::backend()
 * returns callbacks that read and change the FakeHid's public fields: a test sets some beforehand
 * to choose failures and timing, and reads others afterwards to see what was opened, written,
 * closed or slept. The callbacks hold a pointer to the FakeHid, so it must stay alive and in place
 * as long as the backend is used. LogCollector captures log lines in the same manner.
 */
#pragma once
// An in-memory stand-in for hidraw: a list of devices with their descriptors' meaning, nodes
// that can be made to refuse opening or writing, and a clock that only moves when asked.
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "board/hid_backend.h"
#include "firmware/log.h"

namespace kolbix::fixtures {

struct FakeHidDevice {
    platform::HidDeviceInfo info;
    platform::HidCapabilities caps;
    // When false, parseDescriptor fails, though it has already copied `caps` out.
    bool parses = true;
    int openError = 0;  // errno the open fails with; 0: opens
};

class FakeHid {
  public:
    // A bootloader of this model, its descriptor as the identification wants it.
    static FakeHidDevice bootloader(uint32_t model, int index, uint16_t release = 0x0101) {
        FakeHidDevice device;
        device.info.nodePath = "/dev/hidraw" + std::to_string(index);
        // The index ends both paths, so several boards of one model can be told apart.
        device.info.sysfsPath = "/sys/devices/usb1/0003:16C0:0478." + std::to_string(index);
        device.info.vendorId = 0x16C0;
        device.info.productId = 0x0478;
        device.info.releaseNumber = release;
        device.info.descriptorReadable = true;
        device.caps.usagePage = 0xFF9C;
        // The model number travels in the usage, narrowed to 16 bits.
        device.caps.usage = static_cast<uint16_t>(model);
        device.caps.outputValueUsages = {model == 27 ? uint16_t{0x2D} : uint16_t{0x01}};
        return device;
    }

    // A device with the given ids whose capabilities stay at their defaults.
    static FakeHidDevice other(uint16_t vendorId, uint16_t productId, int index) {
        FakeHidDevice device;
        device.info.nodePath = "/dev/hidraw" + std::to_string(index);
        device.info.sysfsPath = "/sys/devices/usb1/other." + std::to_string(index);
        device.info.vendorId = vendorId;
        device.info.productId = productId;
        device.info.descriptorReadable = true;
        return device;
    }

    // Every backend made from one FakeHid shares its devices, clock and counters.
    HidBackend backend() {
        HidBackend b;
        b.enumerate = [this](std::vector<platform::HidDeviceInfo>* out) {
            // A failed listing leaves `out` as it was.
            if (!listAvailable) {
                return false;
            }
            out->clear();
            for (size_t i = 0; i < devices.size(); ++i) {
                out->push_back(devices[i].info);
                // The descriptor bytes only say which fake device they belong to.
                out->back().reportDescriptor = {static_cast<uint8_t>(i)};
            }
            return true;
        };
        b.parseDescriptor = [this](const uint8_t* bytes, size_t length,
                                   platform::HidCapabilities* caps) {
            // The length is tested first, so an empty descriptor is never read. An index past the
            // list is refused, as happens when devices were removed after the listing.
            if (length != 1 || bytes[0] >= devices.size()) {
                return false;
            }
            const FakeHidDevice& device = devices[bytes[0]];
            *caps = device.caps;
            return device.parses;
        };
        b.openNode = [this](const platform::HidDeviceInfo& listed, int* error) {
            // Looks the node up by path in the current list, so a board taken out after
            // enumeration fails with ENOENT.
            for (const FakeHidDevice& device : devices) {
                if (device.info.nodePath != listed.nodePath) {
                    continue;
                }
                *error = device.openError;
                if (device.openError != 0) {
                    return -1;
                }
                // Numbers count up from 10 and are not reused, so a reopened node can be told from
                // its first opening. They are not real descriptors.
                openFds.push_back(nextFd);
                return nextFd++;
            }
            *error = ENOENT;
            return -1;
        };
        b.writeReport = [this](int, const uint8_t*, size_t length) -> ssize_t {
            ++writeAttempts;
            // The clock moves by the cost of the write whether it is accepted or refused.
            nowNs += writeCostNs;
            // With acceptAfterAttempts at 3, attempts 1 and 2 are refused and the third and later
            // ones succeed. The attempts are counted over all descriptors together.
            if (acceptAfterAttempts > 0 && writeAttempts >= acceptAfterAttempts) {
                return static_cast<ssize_t>(length);
            }
            return shortWrite >= 0 ? shortWrite : -1;
        };
        b.nodePresent = [this](int) { return present; };
        b.closeNode = [this](int fd) { closedFds.push_back(fd); };
        b.monotonicNs = [this] { return nowNs; };
        b.sleepMs = [this](int ms) {
            sleeps.push_back(ms);
            // Returns at once and moves the clock instead. The product is 64-bit because 2500 ms
            // is already 2500000000 ns, too much for a 32-bit int.
            nowNs += int64_t{ms} * 1000000 + sleepOvershootNs;
        };
        return b;
    }

    std::vector<FakeHidDevice> devices;
    bool listAvailable = true;
    bool present = true;
    int acceptAfterAttempts = 0;  // 0: every write is refused
    ssize_t shortWrite = -1;      // bytes a refused write reports; -1: the call fails
    int64_t writeCostNs = 0;
    int64_t sleepOvershootNs = 0;
    int64_t nowNs = 1000000000;
    int writeAttempts = 0;
    int nextFd = 10;
    std::vector<int> openFds;
    std::vector<int> closedFds;
    std::vector<int> sleeps;
};

// Collects log lines for the life of the object.
class LogCollector {
  public:
    LogCollector() {
        // The log callback points at this object, so the collector must not be copied or moved
        // while it is bound.
        bindLog([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCollector() { bindLog(nullptr); }
    std::vector<std::string> take() {
        std::vector<std::string> taken;
        // The swap empties `lines`, so the next take() returns just what was logged since.
        taken.swap(lines);
        return taken;
    }
    std::vector<std::string> lines;
};

}  // namespace kolbix::fixtures
