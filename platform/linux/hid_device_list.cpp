#include "platform/linux/hid_device_list.h"

#include <dirent.h>

#include <algorithm>
#include <utility>

#include "platform/linux/hidraw_sysfs.h"
#include "platform/linux/sysfs.h"

namespace kolbix::platform {

HidDeviceList::HidDeviceList(std::string sysRoot) : sysRoot_(std::move(sysRoot)) {}

// Names and inode numbers of the class directory's entries, in the directory's order. sysfs
// numbers its nodes from a counter that does not go back, so the link of a device that takes
// over the hidraw number of one that left has a number of its own: a board replaced by a
// keyboard within one tick is a new entry, not the board still there.
bool HidDeviceList::readClassEntries(ClassEntries* entries) {
    entries->clear();
    DIR* dir = ::opendir((sysRoot_ + "/class/hidraw").c_str());
    if (dir == nullptr) {
        // The class appears with the first HID device; without sysfs there is no list at all.
        return !sysfs::resolvePath(sysRoot_ + "/class").empty();
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (isHidrawName(entry->d_name)) {
            entries->emplace_back(entry->d_name, entry->d_ino);
        }
    }
    ::closedir(dir);
    return true;
}

// Describes the entries not known yet, forgets those gone, and lists all of them in hidraw
// number order.
void HidDeviceList::learn(const ClassEntries& entries, std::vector<HidDeviceInfo>* devices) {
    ClassEntries sorted = entries;
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return sysfs::naturalLess(a.first, b.first); });
    std::map<std::string, Known> present;
    for (const auto& [name, entryId] : sorted) {
        auto known = known_.find(name);
        Known& now = present[name];
        if (known != known_.end() && known->second.entryId == entryId && known->second.idsRead) {
            now = std::move(known->second);
        } else {
            // Ids that could not be read (the device was still being added, or was leaving)
            // are read again on the next search rather than kept for the whole appearance.
            now.entryId = entryId;
            now.idsRead = readHidIds(sysRoot_, name, &now.info);
        }
        devices->push_back(now.info);
    }
    known_ = std::move(present);
}

bool HidDeviceList::list(std::vector<HidDeviceInfo>* devices) {
    std::lock_guard<std::mutex> hold(mutex_);
    devices->clear();
    ClassEntries entries;
    if (!readClassEntries(&entries)) {
        known_.clear();
        lastEntries_.clear();
        lastDevices_.clear();
        return false;
    }
    const bool allIdsRead = std::all_of(known_.begin(), known_.end(),
                                        [](const auto& known) { return known.second.idsRead; });
    if (entries == lastEntries_ && allIdsRead) {
        *devices = lastDevices_;
        return true;
    }
    learn(entries, devices);
    lastEntries_ = std::move(entries);
    lastDevices_ = *devices;
    return true;
}

bool HidDeviceList::describe(HidDeviceInfo* device) {
    std::lock_guard<std::mutex> hold(mutex_);
    Known* known = nullptr;
    for (auto& [name, entry] : known_) {
        if (entry.info.sysfsPath == device->sysfsPath) {
            known = &entry;
        }
    }
    if (known == nullptr) {  // not from this list's last listing: read, but keep nothing
        readHidDetails(sysRoot_, device);
        return device->descriptorReadable;
    }
    if (!known->described) {
        readHidDetails(sysRoot_, &known->info);
        // A descriptor that could not be read is tried again on the next search.
        known->described = known->info.descriptorReadable;
    }
    device->releaseNumber = known->info.releaseNumber;
    device->descriptorReadable = known->info.descriptorReadable;
    device->reportDescriptor = known->info.reportDescriptor;
    return device->descriptorReadable;
}

}  // namespace kolbix::platform
