#include "platform/linux/sysfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "base/retry_eintr.h"
#include "base/unique_fd.h"

namespace kolbix::platform::sysfs {

namespace {

// Attributes and uevent files are a page at most; descriptors at most 4096 bytes.
constexpr size_t MAX_FILE_SIZE = 65536;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool fileExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

size_t digitRunStart(const std::string& s) {
    size_t i = s.size();
    while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') {
        --i;
    }
    return i;
}

}  // namespace

int readFile(const std::string& path, std::string* content) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return errno;
    }
    content->clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = retryEintr([&] { return ::read(file.get(), buffer, sizeof buffer); });
        if (n <= 0) {
            return n == 0 ? 0 : errno;
        }
        content->append(buffer, static_cast<size_t>(n));
        if (content->size() > MAX_FILE_SIZE) {
            return EFBIG;
        }
    }
}

bool readHexAttribute(const std::string& path, uint32_t* value) {
    std::string text;
    if (readFile(path, &text) != 0) {
        return false;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    if (text.empty() || text.size() > 8) {
        return false;
    }
    for (char c : text) {
        if (!isHexDigit(c)) {
            return false;
        }
    }
    *value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

bool readUeventValue(const std::string& ueventPath, const std::string& key, std::string* value) {
    std::string text;
    if (readFile(ueventPath, &text) != 0) {
        return false;
    }
    const std::string wanted = key + "=";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (text.compare(start, wanted.size(), wanted) == 0) {
            *value = text.substr(start + wanted.size(), end - start - wanted.size());
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::string resolvePath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

std::string parentPath(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return std::string();
    }
    return path.substr(0, slash);
}

bool findUsbAncestor(const std::string& devicePath, const std::string& sysRoot, UsbDeviceIds* usb) {
    const std::string stop = resolvePath(sysRoot);
    for (std::string dir = devicePath; !dir.empty() && dir != stop; dir = parentPath(dir)) {
        if (!fileExists(dir + "/idVendor") || !fileExists(dir + "/bcdDevice")) {
            continue;
        }
        uint32_t vendor = 0, product = 0, release = 0;
        if (!readHexAttribute(dir + "/idVendor", &vendor) ||
            !readHexAttribute(dir + "/idProduct", &product) ||
            !readHexAttribute(dir + "/bcdDevice", &release)) {
            return false;
        }
        usb->path = dir;
        usb->vendorId = static_cast<uint16_t>(vendor);
        usb->productId = static_cast<uint16_t>(product);
        usb->releaseNumber = static_cast<uint16_t>(release);
        return true;
    }
    return false;
}

bool naturalLess(const std::string& a, const std::string& b) {
    size_t aDigits = digitRunStart(a);
    size_t bDigits = digitRunStart(b);
    int prefixOrder = a.compare(0, aDigits, b, 0, bDigits);
    if (prefixOrder != 0 || aDigits == a.size() || bDigits == b.size()) {
        return prefixOrder != 0 ? prefixOrder < 0 : a < b;
    }
    std::string aNumber = a.substr(aDigits), bNumber = b.substr(bDigits);
    aNumber.erase(0, std::min(aNumber.find_first_not_of('0'), aNumber.size() - 1));
    bNumber.erase(0, std::min(bNumber.find_first_not_of('0'), bNumber.size() - 1));
    if (aNumber.size() != bNumber.size()) {
        return aNumber.size() < bNumber.size();
    }
    return aNumber != bNumber ? aNumber < bNumber : a < b;
}

}  // namespace kolbix::platform::sysfs
