#pragma once
// The open HID devices of one table, by descriptor: each with its overlapped reads and
// writes, its report lengths and its lock. Windows wants every report at the device's full
// length and every read as large as its input report, so the lengths go with the handle.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/hid_enumeration.h"

namespace kolbix::platform {

class HidNodes {
  public:
    HidNodes();
    ~HidNodes();
    HidNodes(const HidNodes&) = delete;
    HidNodes& operator=(const HidNodes&) = delete;

    // Opens the listed device for reading and writing, shared, with overlapped I/O: the
    // descriptor, or -1 with errno (ENODEV: gone or another device now; EACCES).
    int open(const HidDeviceInfo& device, bool nonBlocking);
    ssize_t read(int fd, uint8_t* buffer, size_t capacity);
    ssize_t write(int fd, const uint8_t* report, size_t length);
    int sendFeatureReport(int fd, const uint8_t* report, size_t length);
    bool present(int fd);
    int lockExclusive(int fd);
    void close(int fd);

  private:
    struct Node;
    std::shared_ptr<Node> find(int fd);

    std::mutex mutex_;  // guards the map; each node's I/O is its own caller's
    std::map<int, std::shared_ptr<Node>> nodes_;
};

}  // namespace kolbix::platform
