#pragma once
// An open device node, owned: the handle closes it through the backend that opened it, so a
// fake's descriptors never reach the kernel and a real one is never left open.
namespace kolbix {

class HandleCloser {
  public:
    virtual void closeHandle(int fd) = 0;

  protected:
    ~HandleCloser() = default;
};

class DeviceHandle {
  public:
    DeviceHandle() = default;
    DeviceHandle(HandleCloser* closer, int fd) noexcept : closer_(closer), fd_(fd) {}
    ~DeviceHandle() { close(); }
    DeviceHandle(DeviceHandle&& other) noexcept;
    DeviceHandle& operator=(DeviceHandle&& other) noexcept;
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    // The descriptor for the backend's operations and for poll(); -1 when closed.
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void close() noexcept;

  private:
    HandleCloser* closer_ = nullptr;
    int fd_ = -1;
};

}  // namespace kolbix
