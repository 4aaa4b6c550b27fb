#pragma once
// Notification of HID devices arriving and leaving, as a pollable file descriptor.
#include <string>

namespace kolbix::platform {

struct HotplugEvent {
    bool added = false;    // true: arrived; false: removed
    std::string nodePath;  // "/dev/hidrawN" when known
};

class HotplugMonitor {
  public:
    HotplugMonitor() = default;
    ~HotplugMonitor();
    HotplugMonitor(const HotplugMonitor&) = delete;
    HotplugMonitor& operator=(const HotplugMonitor&) = delete;

    bool open();  // false when no notification source can be had
    // Why the last open() failed, for its log line ("Operation not permitted").
    std::string openError() const;
    int fd() const;  // readable when events wait; -1 when not open
    // Takes one waiting event without blocking; false when none waits.
    bool nextEvent(HotplugEvent* event);
    void close();

  private:
    struct Source;
    Source* source_ = nullptr;
    int openErrno_ = 0;
};

}  // namespace kolbix::platform
