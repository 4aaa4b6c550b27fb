#pragma once
// The hidraw devices of the machine, remembered from one search to the next. Devices come and
// go only by hot-plug, so a search that finds the same entries as the one before needs no
// more than the listing of the hidraw class: one directory read, however many keyboards,
// mice and headsets are attached. A device is described (its ids) once per appearance, and
// its release number and report descriptor only when a search asks for them.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid_enumeration.h"

namespace kolbix::platform {

class HidDeviceList {
  public:
    explicit HidDeviceList(std::string sysRoot = "/sys");

    // Every hidraw device present, ordered by hidraw number, with node, sysfs path, bus,
    // vendor and product; release number 0 and no descriptor until describe(). False when the
    // list itself cannot be had (no sysfs), as enumerateHidDevices.
    bool list(std::vector<HidDeviceInfo>* devices);

    // Adds the release number and the report descriptor to a device that list() gave, read
    // once for each appearance. False when the descriptor cannot be read.
    bool describe(HidDeviceInfo* device);

  private:
    struct Known {
        unsigned long long entryId = 0;  // the class entry's inode number, see readClassEntries()
        HidDeviceInfo info;
        bool idsRead = false;
        bool described = false;
    };
    using ClassEntries = std::vector<std::pair<std::string, unsigned long long>>;
    bool readClassEntries(ClassEntries* entries);
    void learn(const ClassEntries& entries, std::vector<HidDeviceInfo>* devices);

    const std::string sysRoot_;
    std::mutex mutex_;                    // the tables may be used from more than one thread
    std::map<std::string, Known> known_;  // by hidraw name
    // The last listing as the directory gave it, and what it made: while the directory reads
    // the same, a search costs the directory read and one copy.
    ClassEntries lastEntries_;
    std::vector<HidDeviceInfo> lastDevices_;
};

}  // namespace kolbix::platform
