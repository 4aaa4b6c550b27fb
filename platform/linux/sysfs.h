#pragma once
// Small readers of the kernel's sysfs tree shared by the Linux services of this library.
// Every function takes paths as they are and reports failure by its return value.
#include <cstdint>
#include <string>
#include <vector>

namespace kolbix::platform::sysfs {

// Whole content of a (small) file: 0, or the errno that the open or a read failed with
// (EFBIG for a file beyond the size a sysfs attribute or a table of mounts can have).
int readFile(const std::string& path, std::string* content);

// A sysfs attribute such as "16c0\n" read as hexadecimal; false when unreadable or not hex.
bool readHexAttribute(const std::string& path, uint32_t* value);

// The value of KEY=value in a uevent file; false when the file or the key is missing.
bool readUeventValue(const std::string& ueventPath, const std::string& key, std::string* value);

// Canonical path with every symbolic link resolved; empty when it does not exist.
std::string resolvePath(const std::string& path);

// Names in a directory, without "." and ".."; empty when it cannot be listed.
std::vector<std::string> listDirectory(const std::string& path);

// The directory containing path ("/a/b/c" -> "/a/b"); "" once nothing is left.
std::string parentPath(const std::string& path);

struct UsbDeviceIds {
    std::string path;  // canonical sysfs directory of the USB device
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t releaseNumber = 0;
};

// Walks up from a canonical device directory to the first USB device (the directory that
// carries idVendor, idProduct and bcdDevice). False when there is none below sysRoot.
bool findUsbAncestor(const std::string& devicePath, const std::string& sysRoot, UsbDeviceIds* usb);

// Orders names such as "hidraw2" < "hidraw10": equal prefixes compare by their number.
bool naturalLess(const std::string& a, const std::string& b);

}  // namespace kolbix::platform::sysfs
