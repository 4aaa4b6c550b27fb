/*
 * Builds, binds and tears down a USB gadget by making directories, attribute writes and symlinks
 * under configfs. create() comes first, because it sets the path the other methods build on;
 * functions are added next, and bind() then hands the finished gadget to a UDC. Both create() and
 * destroy() rely on removeGadgetTree(), which works from what it finds on disk and so can also
 * clear a gadget that this object never made.
 */
#include "tests/sim/configfs_gadget.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "tests/sim/sysfs_file.h"

namespace kolbix::sim {
namespace {

const char* const GADGET_ROOT = "/sys/kernel/config/usb_gadget/";

std::string hex4(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04x", v);
    return buf;
}

// Collects the names before the caller removes anything, so no deletion happens while the
// directory is being read. A directory that can't be opened gives an empty list, and the loops
// over it do nothing.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            out.push_back(n);
    }
    closedir(d);
    return out;
}

bool makeDir(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

void removeGadgetTree(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return;
    // The gadget is released from its UDC before its parts are taken away. The state is read from
    // configfs, not from bound_, since a leftover of a killed run has no object tracking it.
    if (!readAttribute(path + "/UDC").empty())
        writeAttribute(path + "/UDC", "\n");
    for (const std::string& c : entries(path + "/configs")) {
        std::string config = path + "/configs/" + c;
        for (const std::string& f : entries(config)) {
            std::string p = config + "/" + f;
            struct stat ls;
            // A configuration directory also holds attribute files and the strings directory; only
            // the links to functions may be unlinked here.
            if (lstat(p.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode))
                unlink(p.c_str());
        }
        for (const std::string& s : entries(config + "/strings")) {
            rmdir((config + "/strings/" + s).c_str());
        }
        rmdir(config.c_str());
    }
    // Function directories can go only now, as configfs refuses to remove one that a configuration
    // still links to.
    for (const std::string& f : entries(path + "/functions")) {
        rmdir((path + "/functions/" + f).c_str());
    }
    for (const std::string& s : entries(path + "/strings")) {
        rmdir((path + "/strings/" + s).c_str());
    }
    rmdir(path.c_str());
}

bool ConfigfsGadget::create(const std::string& name, const GadgetIdentity& id) {
    path_ = GADGET_ROOT + name;
    removeGadgetTree(path_);
    if (!makeDir(path_))
        return false;
    // The chain stops at the first failure and leaves a partial tree; path_ is already set, so
    // destroy() can still remove it.
    bool ok = writeAttribute(path_ + "/idVendor", hex4(id.vendor)) &&
              writeAttribute(path_ + "/idProduct", hex4(id.product)) &&
              writeAttribute(path_ + "/bcdDevice", hex4(id.release)) &&
              writeAttribute(path_ + "/bcdUSB", "0x0200") && makeDir(path_ + "/strings/0x409") &&
              writeAttribute(path_ + "/strings/0x409/manufacturer", id.manufacturer) &&
              writeAttribute(path_ + "/strings/0x409/product", id.productName) &&
              writeAttribute(path_ + "/strings/0x409/serialnumber", id.serial) &&
              makeDir(path_ + "/configs/c.1") &&
              writeAttribute(path_ + "/configs/c.1/MaxPower", "100");
    return ok;
}

bool ConfigfsGadget::addFunctionFs(const std::string& instance) {
    std::string f = path_ + "/functions/ffs." + instance;
    return makeDir(f) && symlink(f.c_str(), (path_ + "/configs/c.1/ffs." + instance).c_str()) == 0;
}

bool ConfigfsGadget::addMassStorage(const std::string& instance, const std::string& backingFile) {
    std::string f = path_ + "/functions/mass_storage." + instance;
    if (!makeDir(f))
        return false;
    // Must be set before setLunFile(), which returns false while massStorage_ is empty.
    massStorage_ = f;
    return writeAttribute(f + "/lun.0/removable", "1") && setLunFile(backingFile) &&
           symlink(f.c_str(), (path_ + "/configs/c.1/mass_storage." + instance).c_str()) == 0;
}

bool ConfigfsGadget::setProduct(uint16_t product) {
    return writeAttribute(path_ + "/idProduct", hex4(product));
}

bool ConfigfsGadget::setRelease(uint16_t release) {
    return writeAttribute(path_ + "/bcdDevice", hex4(release));
}

bool ConfigfsGadget::bind(const std::string& udc) {
    // A failed write leaves bound_ false, so a later unbind() succeeds without touching configfs.
    bound_ = writeAttribute(path_ + "/UDC", udc);
    return bound_;
}

bool ConfigfsGadget::unbind() {
    if (!bound_)
        return true;
    bound_ = false;
    return writeAttribute(path_ + "/UDC", "\n");
}

std::string ConfigfsGadget::lunFile() const {
    return massStorage_.empty() ? std::string() : readAttribute(massStorage_ + "/lun.0/file");
}

bool ConfigfsGadget::setLunFile(const std::string& path) {
    return !massStorage_.empty() && writeAttribute(massStorage_ + "/lun.0/file", path);
}

// Does nothing before create() or on a second call, because path_ is empty then.
void ConfigfsGadget::destroy() {
    if (path_.empty())
        return;
    removeGadgetTree(path_);
    bound_ = false;
    path_.clear();
}

}  // namespace kolbix::sim
