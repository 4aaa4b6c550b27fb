/*
 * Builds the descriptor and string blobs of a HID or serial function and runs the FunctionFS mount
 * that takes them. start() mounts the file system, opens ep0 and writes both blobs; only then can
 * openEndpoint() find the data endpoints. Afterwards control requests arrive through readEvent(),
 * and the caller finishes each with readData(), acknowledge(), reply() or stall(), all on the same
 * ep0 file. stop() undoes the mount.
 */
#include "tests/sim/functionfs.h"

#include <endian.h>
#include <fcntl.h>
#include <linux/usb/functionfs.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kolbix::sim {
namespace {

// USB sends the low byte first; splitting by shifts gives that order on any host.
void le16(std::vector<uint8_t>& b, uint16_t v) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
}

void le32(std::vector<uint8_t>& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

void interfaceDesc(std::vector<uint8_t>& b, uint8_t number, uint8_t endpoints, uint8_t cls,
                   uint8_t subclass, uint8_t protocol) {
    // The 0 is the alternate setting; the final 1 is the index of the interface name, the one
    // string in functionStrings().
    b.insert(b.end(), {9, USB_DT_INTERFACE, number, 0, endpoints, cls, subclass, protocol, 1});
}

void endpointDesc(std::vector<uint8_t>& b, uint8_t address, uint8_t attributes, uint16_t maxPacket,
                  uint8_t interval) {
    b.insert(b.end(), {7, USB_DT_ENDPOINT, address, attributes});
    le16(b, maxPacket);
    b.push_back(interval);
}

void hidClassDesc(std::vector<uint8_t>& b, size_t reportLength) {
    // The leading 9 is the full length: seven bytes here and two for the report length.
    b.insert(b.end(), {9, 0x21, 0x11, 0x01, 0, 1, 0x22});
    le16(b, uint16_t(reportLength));
}

// Wraps full- and high-speed descriptor lists of equal count into the V2 blob.
std::vector<uint8_t> descriptorBlob(const std::vector<uint8_t>& fs, const std::vector<uint8_t>& hs,
                                    uint32_t count) {
    std::vector<uint8_t> b;
    le32(b, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    // The total includes the header itself: five 32-bit fields, 20 bytes.
    le32(b, uint32_t(20 + fs.size() + hs.size()));
    le32(b, FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
    le32(b, count);
    le32(b, count);
    b.insert(b.end(), fs.begin(), fs.end());
    b.insert(b.end(), hs.begin(), hs.end());
    return b;
}

std::vector<uint8_t> hidSpeed(size_t reportLength, bool withOut, uint8_t interval) {
    std::vector<uint8_t> b;
    // The endpoint count must agree with the endpoint descriptors that follow, so both depend on
    // withOut.
    interfaceDesc(b, 0, withOut ? 2 : 1, 3, 0, 0);
    hidClassDesc(b, reportLength);
    endpointDesc(b, USB_DIR_IN | 1, USB_ENDPOINT_XFER_INT, 64, interval);
    if (withOut)
        endpointDesc(b, USB_DIR_OUT | 2, USB_ENDPOINT_XFER_INT, 64, interval);
    return b;
}

// Two interfaces: control with a notification endpoint, then data with a bulk pair. That makes the
// five descriptors acmFunctionDescriptors() announces.
std::vector<uint8_t> acmSpeed(uint16_t bulkPacket, uint8_t notifyInterval) {
    std::vector<uint8_t> b;
    interfaceDesc(b, 0, 1, 2, 2, 1);
    endpointDesc(b, USB_DIR_IN | 1, USB_ENDPOINT_XFER_INT, 16, notifyInterval);
    interfaceDesc(b, 1, 2, 0x0A, 0, 0);
    endpointDesc(b, USB_DIR_IN | 2, USB_ENDPOINT_XFER_BULK, bulkPacket, 0);
    endpointDesc(b, USB_DIR_OUT | 3, USB_ENDPOINT_XFER_BULK, bulkPacket, 0);
    return b;
}

bool writeAll(int fd, const std::vector<uint8_t>& data) {
    // FunctionFS takes each blob in one write, so a short write counts as failure and is not
    // continued.
    return ::write(fd, data.data(), data.size()) == ssize_t(data.size());
}

}  // namespace

std::vector<uint8_t> hidFunctionDescriptors(size_t reportDescriptorLength, bool withOut) {
    // Both intervals mean 1 ms: full speed counts 1 ms frames, high speed 2^(4-1) = 8 microframes
    // of 125 us. The count is interface, HID and IN endpoint, plus the optional OUT endpoint.
    return descriptorBlob(hidSpeed(reportDescriptorLength, withOut, 1),
                          hidSpeed(reportDescriptorLength, withOut, 4), withOut ? 4 : 3);
}

std::vector<uint8_t> acmFunctionDescriptors() {
    return descriptorBlob(acmSpeed(64, 10), acmSpeed(512, 8), 5);
}

std::vector<uint8_t> functionStrings(const std::string& interfaceName) {
    std::vector<uint8_t> b;
    le32(b, FUNCTIONFS_STRINGS_MAGIC);
    // 16 header bytes, 2 for the language code, then the name and its zero: "abc" gives 22.
    le32(b, uint32_t(16 + 2 + interfaceName.size() + 1));
    le32(b, 1);  // strings per language
    le32(b, 1);  // languages
    le16(b, 0x0409);
    b.insert(b.end(), interfaceName.begin(), interfaceName.end());
    b.push_back(0);
    return b;
}

bool FunctionFs::start(const std::string& instance, const std::string& mountPoint,
                       const std::vector<uint8_t>& descriptors,
                       const std::vector<uint8_t>& strings) {
    // Stored before anything can fail, so stop() can clean up after a start() that returned false.
    mountPoint_ = mountPoint;
    umount2(mountPoint.c_str(), MNT_DETACH);  // a leftover of a killed run
    mkdir(mountPoint.c_str(), 0755);
    if (mount(instance.c_str(), mountPoint.c_str(), "functionfs", 0, nullptr) != 0)
        return false;
    ep0_ = ::open((mountPoint + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
    if (ep0_ < 0)
        return false;
    // The order is fixed: FunctionFS expects descriptors first, then strings.
    return writeAll(ep0_, descriptors) && writeAll(ep0_, strings);
}

void FunctionFs::stop() {
    if (ep0_ >= 0)
        ::close(ep0_);
    ep0_ = -1;
    if (!mountPoint_.empty()) {
        // A detached unmount succeeds even while an endpoint file is still open.
        umount2(mountPoint_.c_str(), MNT_DETACH);
        rmdir(mountPoint_.c_str());
    }
    mountPoint_.clear();
}

// The caller owns the returned descriptor; it is negative on failure.
int FunctionFs::openEndpoint(int n) const {
    return ::open((mountPoint_ + "/ep" + std::to_string(n)).c_str(), O_RDWR | O_CLOEXEC);
}

bool FunctionFs::readEvent(Ep0Event* event) const {
    usb_functionfs_event raw;
    ssize_t n = ::read(ep0_, &raw, sizeof raw);
    // An error or a short read returns false and leaves *event untouched.
    if (n != ssize_t(sizeof raw))
        return false;
    event->type = Ep0EventType(raw.type);
    event->setup = raw.u.setup;
    // The setup words arrive in USB byte order; after this, callers can compare them as ordinary
    // numbers.
    event->setup.wValue = le16toh(raw.u.setup.wValue);
    event->setup.wIndex = le16toh(raw.u.setup.wIndex);
    event->setup.wLength = le16toh(raw.u.setup.wLength);
    return true;
}

bool FunctionFs::readData(uint8_t* buffer, size_t length) const {
    return ::read(ep0_, buffer, length) == ssize_t(length);
}

bool FunctionFs::acknowledge() const {
    uint8_t none;
    // A zero-length read completes a host-to-device request that carries no data.
    return ::read(ep0_, &none, 0) == 0;
}

bool FunctionFs::reply(const uint8_t* data, size_t length) const {
    return ::write(ep0_, data, length) == ssize_t(length);
}

void FunctionFs::stall(const usb_ctrlrequest& setup) const {
    // FunctionFS halts ep0 when the function answers a setup in the wrong direction.
    uint8_t byte = 0;
    // This call is meant to be refused, so its result tells nothing and is dropped.
    ssize_t unused =
        (setup.bRequestType & USB_DIR_IN) ? ::read(ep0_, &byte, 1) : ::write(ep0_, &byte, 1);
    (void)unused;
}

}  // namespace kolbix::sim
