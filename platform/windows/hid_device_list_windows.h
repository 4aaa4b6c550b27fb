#pragma once
// The HID device interfaces of the machine (SetupAPI), with an identity per appearance.
// Windows names a device instance the same each time the same board is plugged in, so the
// list numbers the appearances itself: an instance that was missing from the listing before
// is a new appearance. A board that leaves and comes back between two listings keeps its
// number; the hot-plug notification's poll step comes within a tick of either.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid_enumeration.h"

namespace kolbix::platform {

class WindowsHidList {
  public:
    // Every interface present, in SetupAPI's order, with its path (nodePath), its identity
    // (sysfsPath: the instance id and the appearance), bus, vendor, product and release
    // number; false when the list itself cannot be had (SetupDiGetClassDevs).
    bool list(std::vector<HidDeviceInfo>* devices);

  private:
    std::string identityOf(const std::string& instanceId, std::map<std::string, unsigned>* now);

    std::mutex mutex_;  // the tables may be used from more than one thread
    std::map<std::string, unsigned> appearances_;  // by instance id, of the last listing
    unsigned nextAppearance_ = 1;
};

// The instance id in an identity the list gave; the identity itself when it holds none.
std::string instanceIdOfIdentity(const std::string& identity);

}  // namespace kolbix::platform
