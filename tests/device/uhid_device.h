#pragma once
// A HID device that is not a board (a keyboard as far as the kernel can tell), made through
// /dev/uhid inside the test VM: it comes with a hidraw node of its own and goes when closed.
#include <cstdint>
#include <string>

namespace kolbix::devicetest {

class UhidDevice {
  public:
    UhidDevice() = default;
    ~UhidDevice();
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    // Creates it and waits up to timeoutMs for its hidraw node; false when either fails.
    bool create(uint16_t vendorId, uint16_t productId, int timeoutMs);
    // Removes it; its node is gone when this returns.
    void destroy();

    const std::string& node() const { return node_; }

  private:
    int fd_ = -1;
    std::string node_;
};

}  // namespace kolbix::devicetest
