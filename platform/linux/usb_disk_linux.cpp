#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/retry_eintr.h"
#include "platform/linux/sysfs.h"
#include "platform/usb_disk.h"

namespace kolbix::platform {

namespace {

// The kernel's number for SCSI_IOCTL_DOOR_UNLOCK, which the C library's headers leave out.
// Opening a removable disk locks its medium in; the eject is refused until it is unlocked.
constexpr unsigned long DOOR_UNLOCK = 0x5381;

struct Mount {
    std::string source;
    std::string target;
};

// Fields of /proc/self/mountinfo escape blanks and backslashes as \ooo.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string octal = field.substr(i + 1, 3);
            if (octal.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::strtol(octal.c_str(), nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos) {
            end = line.size();
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

constexpr const char* MOUNT_TABLE = "/proc/self/mountinfo";

// 0, or the errno of the mount table's read: without the table nothing is known to be
// unmounted, which is not the same as nothing being mounted.
int readMounts(std::vector<Mount>* mounts) {
    std::string text;
    if (const int error = sysfs::readFile(MOUNT_TABLE, &text)) {
        return error;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        // id parent major:minor root target options [optional...] - fstype source superopts
        const std::vector<std::string> fields = splitFields(text.substr(start, end - start));
        auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() > 4 && dash != fields.end() && fields.end() - dash >= 3) {
            mounts->push_back(
                Mount{unescapeMountField(*(dash + 2)), unescapeMountField(fields[4])});
        }
        start = end + 1;
    }
    return 0;
}

// The disk itself and its partitions, as device nodes ("/dev/sdb", "/dev/sdb1", ...).
std::vector<std::string> diskNodes(const UsbDiskInfo& disk) {
    std::vector<std::string> nodes{disk.devicePath};
    const std::string name = disk.devicePath.substr(disk.devicePath.find_last_of('/') + 1);
    for (const std::string& entry : sysfs::listDirectory("/sys/class/block/" + name)) {
        if (entry.compare(0, name.size(), name) == 0 && entry.size() > name.size()) {
            nodes.push_back("/dev/" + entry);
        }
    }
    return nodes;
}

int mountsOf(const UsbDiskInfo& disk, std::vector<Mount>* found) {
    const std::vector<std::string> nodes = diskNodes(disk);
    std::vector<Mount> mounts;
    if (const int error = readMounts(&mounts)) {
        return error;
    }
    for (const Mount& m : mounts) {
        if (std::find(nodes.begin(), nodes.end(), m.source) != nodes.end()) {
            found->push_back(m);
        }
    }
    return 0;
}

std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return std::string();
}

// Runs a program with its arguments (no shell in between); true when it exits with status 0.
bool runProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // Its progress lines would mix with the calling tool's own output.
        int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devNull >= 0) {
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (retryEintr([&] { return ::waitpid(pid, &status, 0); }) < 0) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool unmountWithUdisks(const std::string& udisksctl, const Mount& m, std::string* reason) {
    if (runProgram(udisksctl, {"unmount", "--block-device", m.source})) {
        return true;
    }
    *reason = "udisksctl could not unmount " + m.source;
    return false;
}

bool unmountDirectly(const Mount& m, std::string* reason) {
    if (::umount2(m.target.c_str(), 0) == 0) {
        return true;
    }
    *reason = "cannot unmount " + m.target + ": " + std::strerror(errno);
    return false;
}

// UDisks2 unmounts on behalf of a desktop user (its policy decides); without it only the
// caller's own rights can.
bool unmountAll(const UsbDiskInfo& disk, std::string* reason) {
    const std::string udisksctl = findProgram("udisksctl");
    const bool haveUdisks =
        !udisksctl.empty() && ::access("/run/dbus/system_bus_socket", F_OK) == 0;
    std::vector<Mount> mounts;
    if (const int error = mountsOf(disk, &mounts)) {
        *reason = std::string("cannot read ") + MOUNT_TABLE + ": " + std::strerror(error);
        return false;
    }
    for (const Mount& m : mounts) {
        std::string udisksReason;
        if (haveUdisks && unmountWithUdisks(udisksctl, m, &udisksReason)) {
            continue;
        }
        if (!unmountDirectly(m, reason)) {
            if (!udisksReason.empty()) {
                *reason = udisksReason + "; " + *reason;
            }
            return false;
        }
    }
    return true;
}

// Ejects the medium (SCSI START STOP UNIT with LoEj) and leaves the board on USB: its other
// interfaces, such as the one that takes the reboot request next, must stay reachable.
// A power-off of the USB device would remove them all.
bool ejectMedium(const UsbDiskInfo& disk, std::string* reason) {
    int fd = ::open(disk.devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = "cannot open " + disk.devicePath + ": " + std::strerror(errno);
        return false;
    }
    ::fsync(fd);
    ::ioctl(fd, DOOR_UNLOCK, 0);
    const bool ok = ::ioctl(fd, CDROMEJECT, 0) == 0;
    if (!ok) {
        *reason = "cannot eject " + disk.devicePath + ": " + std::strerror(errno);
    }
    ::close(fd);
    return ok;
}

bool isWholeDisk(const std::string& classDir, const std::string& name) {
    return ::access((classDir + "/" + name + "/partition").c_str(), F_OK) != 0;
}

}  // namespace

std::vector<UsbDiskInfo> findUsbDisksIn(const std::string& sysRoot, uint16_t vendorId,
                                        uint16_t productId) {
    std::vector<UsbDiskInfo> disks;
    const std::string classDir = sysRoot + "/class/block";
    std::vector<std::string> names = sysfs::listDirectory(classDir);
    std::sort(names.begin(), names.end(), sysfs::naturalLess);
    for (const std::string& name : names) {
        const std::string device = sysfs::resolvePath(classDir + "/" + name + "/device");
        sysfs::UsbDeviceIds usb;
        if (device.empty() || !isWholeDisk(classDir, name) ||
            !sysfs::findUsbAncestor(device, sysRoot, &usb) || usb.vendorId != vendorId ||
            usb.productId != productId) {
            continue;
        }
        std::string devName;
        if (!sysfs::readUeventValue(classDir + "/" + name + "/uevent", "DEVNAME", &devName) ||
            devName.empty() || devName.find("..") != std::string::npos) {
            devName = name;
        }
        disks.push_back(UsbDiskInfo{"/dev/" + devName, usb.path});
    }
    return disks;
}

std::vector<UsbDiskInfo> findUsbDisks(uint16_t vendorId, uint16_t productId) {
    return findUsbDisksIn("/sys", vendorId, productId);
}

int ejectUsbDisk(const UsbDiskInfo& disk, std::string* reason) {
    std::string ignored;
    std::string* why = reason != nullptr ? reason : &ignored;
    if (disk.devicePath.compare(0, 5, "/dev/") != 0 ||
        disk.devicePath.find('/', 5) != std::string::npos || disk.devicePath.size() == 5) {
        *why = "not a disk device: " + disk.devicePath;
        return -1;
    }
    if (!unmountAll(disk, why)) {
        return -1;
    }
    ::sync();
    return ejectMedium(disk, why) ? 0 : -1;
}

}  // namespace kolbix::platform
