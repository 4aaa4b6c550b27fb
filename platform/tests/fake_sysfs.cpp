/*
 * Builds a throwaway directory tree shaped like sysfs, so that path-based readers can run against
 * it without real hardware. The constructor creates the root with its devices and class branches,
 * and the destructor deletes it all. Tests add directories first, then files and links inside
 * them, passing returned paths on as parents.
 */
#include "platform/tests/fake_sysfs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kolbix::platform::testing {

namespace {

// Writes four padded digits and a newline as the kernel does: 0x0484 becomes "0484\n", five
// characters plus the terminator.
std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x\n", value);
    return text;
}

}  // namespace

FakeSysfs::FakeSysfs() {
    // A writable array is required because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/kolbix-sysfs-XXXXXX";
    root_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(root_ + "/devices");
    std::filesystem::create_directories(root_ + "/class");
}

FakeSysfs::~FakeSysfs() {
    // remove_all deletes symbolic links without following them, so link targets outside the tree
    // survive.
    std::filesystem::remove_all(root_);
}

std::string FakeSysfs::addDirectory(const std::string& parent, const std::string& name) {
    // An empty parent means the top of the devices branch; otherwise parent is a full path, such
    // as one returned by an earlier call.
    const std::string path = (parent.empty() ? root_ + "/devices" : parent) + "/" + name;
    std::filesystem::create_directories(path);
    return path;
}

std::string FakeSysfs::addUsbDevice(const std::string& parent, const std::string& name,
                                    uint16_t vendor, uint16_t product, uint16_t release) {
    const std::string path = addDirectory(parent, name);
    writeFile(path + "/idVendor", hex4(vendor));
    writeFile(path + "/idProduct", hex4(product));
    writeFile(path + "/bcdDevice", hex4(release));
    return path;
}

void FakeSysfs::writeFile(const std::string& path, const std::string& content) {
    // The directory must exist already, as ofstream does not create it. The temporary stream
    // closes at the end of the statement, so the content can be read on return.
    std::ofstream(path, std::ios::binary) << content;
}

void FakeSysfs::addClassLink(const std::string& cls, const std::string& name,
                             const std::string& device) {
    std::filesystem::create_directories(root_ + "/class/" + cls);
    std::filesystem::create_directory_symlink(device, root_ + "/class/" + cls + "/" + name);
}

void FakeSysfs::linkDevice(const std::string& classDevice, const std::string& parent) {
    std::filesystem::create_directory_symlink(parent, classDevice + "/device");
}

}  // namespace kolbix::platform::testing
