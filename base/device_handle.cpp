/*
 * Moving empties the source and close() empties the handle itself, so a later close(), or the
 * destructor that calls it, finds -1 and has nothing left to do.
 */
#include "base/device_handle.h"

#include <utility>

namespace kolbix {

DeviceHandle::DeviceHandle(DeviceHandle&& other) noexcept
    : closer_(std::exchange(other.closer_, nullptr)), fd_(std::exchange(other.fd_, -1)) {}

DeviceHandle& DeviceHandle::operator=(DeviceHandle&& other) noexcept {
    if (this != &other) {
        close();
        closer_ = std::exchange(other.closer_, nullptr);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void DeviceHandle::close() noexcept {
    if (fd_ >= 0 && closer_ != nullptr) {
        closer_->closeHandle(fd_);
    }
    closer_ = nullptr;
    fd_ = -1;
}

}  // namespace kolbix
