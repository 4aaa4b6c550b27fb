/*
 * Simulates HID nodes, serial ports, USB disks and a clock in memory, so that a test can script
 * the devices and inspect what was done to them. The three operation tables share one owner: they
 * read its lists and settings, and write their records back to it. Where an operation has a hook,
 * the hook is consulted first and mostly bypasses the default behaviour and its bookkeeping. An
 * open HID fd is tied to its node path until closeHandle, and locking depends on that tie. Default
 * writes and sleeps advance the same clock, so time is deterministic.
 */
#include "platform/testing/fake_devices.h"

#include <algorithm>
#include <cerrno>

namespace kolbix::testing {

platform::Devices FakeDevices::devices() {
    return platform::Devices{&hid_, &ports_, &time_};
}

// The first match wins if two nodes share a path. The pointer refers into hidNodes, so it must not
// be kept across a change to that list.
const FakeHidNode* FakeDevices::nodeAt(const std::string& nodePath) const {
    for (const FakeHidNode& node : hidNodes) {
        if (node.info.nodePath == nodePath) {
            return &node;
        }
    }
    return nullptr;
}

bool FakeDevices::Hid::enumerate(std::vector<platform::HidDeviceInfo>* devices) {
    if (owner_.onEnumerate) {
        return owner_.onEnumerate(devices);
    }
    if (!owner_.listAvailable) {
        return false;
    }
    // As the machine's list: ids only, so that code which forgets describe() fails here too.
    devices->clear();
    for (const FakeHidNode& node : owner_.hidNodes) {
        platform::HidDeviceInfo ids = node.info;
        ids.releaseNumber = 0;
        ids.descriptorReadable = false;
        ids.reportDescriptor.clear();
        devices->push_back(ids);
    }
    return true;
}

// The call is logged even when it finds nothing. A node counts only if its sysfsPath matches too,
// so a path that now belongs to another device leaves *device as it was.
bool FakeDevices::Hid::describe(platform::HidDeviceInfo* device) {
    owner_.describedNodes.push_back(device->nodePath);
    const FakeHidNode* node = owner_.nodeAt(device->nodePath);
    if (node == nullptr || node->info.sysfsPath != device->sysfsPath)
        return device->descriptorReadable;
    device->releaseNumber = node->info.releaseNumber;
    device->descriptorReadable = node->info.descriptorReadable;
    device->reportDescriptor = node->info.reportDescriptor;
    return device->descriptorReadable;
}

// Without preset caps the descriptor comes from the caller's device, not from the node, so the
// result depends on describe() having filled it in.
bool FakeDevices::Hid::identify(const platform::HidDeviceInfo& device,
                                platform::HidCapabilities* caps) {
    const FakeHidNode* node = owner_.nodeAt(device.nodePath);
    if (node != nullptr && node->caps) {
        *caps = *node->caps;
        return node->parses;
    }
    return platform::parseReportDescriptor(device.reportDescriptor.data(),
                                           device.reportDescriptor.size(), caps);
}

DeviceHandle FakeDevices::Hid::open(const platform::HidDeviceInfo& device, bool nonBlocking,
                                    int* error) {
    *error = 0;
    int fd = -1;
    if (owner_.onOpen) {
        fd = owner_.onOpen(device, nonBlocking, error);
    } else if (const FakeHidNode* node = owner_.nodeAt(device.nodePath)) {
        *error = node->openError;
        // Only a successful open uses up a number, so fds run 10, 11, 12 by default whatever
        // failures come between.
        fd = node->openError == 0 ? owner_.nextFd++ : -1;
    } else {
        *error = ENOENT;
    }
    if (fd < 0) {
        return DeviceHandle();
    }
    owner_.openedFds.push_back(fd);
    // lockExclusive looks the fd up here and fails with EBADF without this entry, so fds supplied
    // by onOpen are entered as well.
    nodeOfFd_[fd] = device.nodePath;
    return DeviceHandle(this, fd);
}

ssize_t FakeDevices::Hid::read(int fd, uint8_t* buffer, size_t capacity) {
    if (owner_.onRead) {
        return owner_.onRead(fd, buffer, capacity);
    }
    // By default a node has no input waiting, which is what a non-blocking read reports with
    // EAGAIN.
    errno = EAGAIN;
    return -1;
}

ssize_t FakeDevices::Hid::write(int fd, const uint8_t* report, size_t length) {
    if (owner_.onWrite) {
        return owner_.onWrite(fd, report, length);
    }
    ++owner_.writeAttempts;
    // The clock moves before the outcome is decided, so accepted attempts cost time too.
    owner_.nowNs += owner_.writeCostNs;
    // With writesTakenFrom at 3, attempts 1 and 2 return refusedWriteResult and the third returns
    // length. At 0 this test never holds.
    if (owner_.writesTakenFrom > 0 && owner_.writeAttempts >= owner_.writesTakenFrom) {
        return static_cast<ssize_t>(length);
    }
    // Only a negative result is a failed call that needs errno; zero or a positive count stands
    // for a short write.
    if (owner_.refusedWriteResult < 0) {
        errno = ETIMEDOUT;
    }
    return owner_.refusedWriteResult;
}

int FakeDevices::Hid::sendFeatureReport(int fd, const uint8_t* report, size_t length) {
    // Logged before the refusal is decided, so a refused report still shows up in featureReports
    // and requests.
    owner_.featureReports.emplace_back(report, report + length);
    owner_.record("feature " + std::to_string(fd));
    if (owner_.featureRefused) {
        errno = EPIPE;
        return -1;
    }
    return 0;
}

bool FakeDevices::Hid::present(int fd) {
    if (owner_.onPresent) {
        return owner_.onPresent(fd);
    }
    return fd >= 0 && owner_.hidPresent;
}

// Skips fd itself, so locking again through the same open succeeds as with flock. If 10 and 11 are
// open on one node and 10 holds the lock, 11 is refused and 10 is not.
bool FakeDevices::Hid::lockedByAnotherOpen(int fd, const std::string& nodePath) const {
    for (int locked : owner_.lockedFds) {
        auto node = nodeOfFd_.find(locked);
        if (locked != fd && node != nodeOfFd_.end() && node->second == nodePath) {
            return true;
        }
    }
    return false;
}

int FakeDevices::Hid::lockExclusive(int fd) {
    if (owner_.onLock) {
        const int result = owner_.onLock(fd);
        // A lock granted by the hook is entered too, so lockedFds stays a usable record for the
        // test.
        if (result == 0) {
            owner_.lockedFds.insert(fd);
        }
        return result;
    }
    auto node = nodeOfFd_.find(fd);
    if (node == nodeOfFd_.end()) {
        errno = EBADF;
        return -1;
    }
    const FakeHidNode* listed = owner_.nodeAt(node->second);
    // listed is null when the test has removed the node since the open; then only locks from other
    // open fds count.
    if ((listed != nullptr && listed->heldElsewhere) || lockedByAnotherOpen(fd, node->second)) {
        errno = EWOULDBLOCK;
        return -1;
    }
    owner_.lockedFds.insert(fd);
    return 0;
}

void FakeDevices::Hid::closeHandle(int fd) {
    owner_.closedFds.push_back(fd);
    // The lock and the node entry go before onClose runs, so the hook already sees the lock
    // released.
    owner_.lockedFds.erase(fd);
    nodeOfFd_.erase(fd);
    if (owner_.onClose) {
        owner_.onClose(fd);
    }
}

// An empty productIds matches nothing, and the result keeps the order of serialPorts.
std::vector<platform::SerialPortInfo> FakeDevices::Ports::findSerialPorts(
    uint16_t vendorId, const std::vector<uint16_t>& productIds) {
    std::vector<platform::SerialPortInfo> found;
    for (const platform::SerialPortInfo& port : owner_.serialPorts) {
        const bool wanted =
            std::find(productIds.begin(), productIds.end(), port.productId) != productIds.end();
        if (port.vendorId == vendorId && wanted) {
            found.push_back(port);
        }
    }
    return found;
}

DeviceHandle FakeDevices::Ports::openSerialExclusive(const std::string& path,
                                                     platform::SerialSettings*) {
    if (owner_.heldPorts.count(path) != 0) {
        errno = EBUSY;
        return DeviceHandle();
    }
    const int fd = nextFd_++;
    open_.emplace_back(fd, path);
    return DeviceHandle(this, fd);
}

bool FakeDevices::Ports::setSerialBaudRate(int fd, unsigned baud) {
    owner_.baudRates.push_back(baud);
    // The request is logged by path, so the fd is looked up among the open ports. An fd that is
    // not open leaves just the baud rate on record.
    for (const auto& [openFd, path] : open_) {
        if (openFd == fd) {
            owner_.record("serial " + path);
        }
    }
    return true;
}

bool FakeDevices::Ports::restoreSerialSettings(int, const platform::SerialSettings&) {
    owner_.baudRates.push_back(0);
    return true;
}

std::vector<platform::UsbDiskInfo> FakeDevices::Ports::findUsbDisks(uint16_t vendorId,
                                                                    uint16_t productId) {
    if (vendorId != owner_.disksVendorId || productId != owner_.disksProductId) {
        return {};
    }
    return owner_.disks;
}

int FakeDevices::Ports::ejectUsbDisk(const platform::UsbDiskInfo& disk, std::string* reason) {
    owner_.record("eject " + disk.devicePath);
    // With ejectRefusals at 2, the first two calls fail as "busy" and the third succeeds. Each
    // attempt is logged, and disks stays unchanged.
    if (owner_.ejectRefusals > 0) {
        owner_.ejectRefusals -= 1;
        *reason = "busy";
        return -1;
    }
    return 0;
}

void FakeDevices::Ports::closeHandle(int fd) {
    owner_.closedSerialFds.push_back(fd);
    open_.erase(std::remove_if(open_.begin(), open_.end(),
                               [fd](const auto& entry) { return entry.first == fd; }),
                open_.end());
}

int64_t FakeDevices::Time::monotonicNs() {
    return owner_.onMonotonicNs ? owner_.onMonotonicNs() : owner_.nowNs;
}

void FakeDevices::Time::sleepMs(int ms) {
    // A hook replaces the whole sleep: neither nowNs nor the sleep records change unless the hook
    // does it.
    if (owner_.onSleep) {
        owner_.onSleep(ms);
        return;
    }
    owner_.sleeps.push_back(ms);
    owner_.sleptMs += ms;
    // Widening ms first keeps the product out of int, which would overflow beyond 2147 ms. A 5 ms
    // sleep with an overshoot of 200000 advances the clock by 5200000 ns, while sleptMs grows by
    // the 5 asked for.
    owner_.nowNs += int64_t{ms} * 1000000 + owner_.sleepOvershootNs;
}

}  // namespace kolbix::testing
