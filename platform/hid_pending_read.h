#pragma once
// One input report read ahead on an open HID node, for a loop that waits on the board among
// other sources and cannot ask the node itself whether a report waits (Windows: an overlapped
// read whose event the loop waits on). Linux has no use for it: poll() waits on the node.
#include <cstddef>
#include <cstdint>

namespace kolbix::platform {

class HidPendingRead {
  public:
    enum class Status { Done, Pending, Failed };

    HidPendingRead();
    // Cancels a read still pending and waits until the system has let go of its buffer.
    ~HidPendingRead();
    HidPendingRead(const HidPendingRead&) = delete;
    HidPendingRead& operator=(const HidPendingRead&) = delete;

    // Starts a read of up to capacity bytes from the node fd (a handle's fd() from the
    // system's HidOps) into buffer, which must stay until the read has ended. Done: *count
    // bytes came at once. Pending: event() is signalled when the read ends. Failed: the read
    // could not be started (the device has gone, say), or the event could not be had.
    Status start(int fd, uint8_t* buffer, size_t capacity, size_t* count);
    // The end of a pending read: Done with *count bytes, Failed, or Pending while it runs.
    Status finish(size_t* count);
    // Cancels a pending read and waits for it to end, so that the node may be closed.
    void cancel();
    bool pending() const { return pending_; }
    // What a wait waits on: the system's event, as a number; signalled when the read ends.
    std::intptr_t event() const;

  private:
    struct Overlapped;
    Overlapped* overlapped_ = nullptr;
    bool pending_ = false;
};

}  // namespace kolbix::platform
