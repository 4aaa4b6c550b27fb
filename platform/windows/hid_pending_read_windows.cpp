// An overlapped ReadFile on the handle behind a HID node's descriptor, with an event of its own
// (manual reset, as ReadFile wants it). The node's own non-blocking read is never used beside
// it, so the two never compete for a report.
#include <windows.h>

#include "platform/hid_pending_read.h"
#include "platform/windows/handle_fd.h"

namespace kolbix::platform {

struct HidPendingRead::Overlapped {
    OVERLAPPED request{};
    HANDLE file = INVALID_HANDLE_VALUE;
};

HidPendingRead::HidPendingRead() {
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event != nullptr) {
        overlapped_ = new Overlapped;
        overlapped_->request.hEvent = event;
    }
}

HidPendingRead::~HidPendingRead() {
    cancel();
    if (overlapped_ != nullptr) {
        ::CloseHandle(overlapped_->request.hEvent);
        delete overlapped_;
    }
}

HidPendingRead::Status HidPendingRead::start(int fd, uint8_t* buffer, size_t capacity,
                                             size_t* count) {
    HANDLE file = handleOfFd(fd);
    if (overlapped_ == nullptr || pending_ || file == INVALID_HANDLE_VALUE) {
        return Status::Failed;
    }
    HANDLE event = overlapped_->request.hEvent;
    overlapped_->request = OVERLAPPED{};
    overlapped_->request.hEvent = event;
    overlapped_->file = file;
    DWORD read = 0;
    auto length = static_cast<DWORD>(capacity);
    if (::ReadFile(file, buffer, length, &read, &overlapped_->request)) {
        *count = read;
        return Status::Done;
    }
    if (::GetLastError() != ERROR_IO_PENDING) {
        return Status::Failed;
    }
    pending_ = true;
    return Status::Pending;
}

HidPendingRead::Status HidPendingRead::finish(size_t* count) {
    if (!pending_) {
        return Status::Failed;
    }
    DWORD read = 0;
    if (::GetOverlappedResult(overlapped_->file, &overlapped_->request, &read, FALSE)) {
        pending_ = false;
        *count = read;
        return Status::Done;
    }
    if (::GetLastError() == ERROR_IO_INCOMPLETE) {
        return Status::Pending;
    }
    pending_ = false;
    return Status::Failed;
}

void HidPendingRead::cancel() {
    if (!pending_) {
        return;
    }
    ::CancelIoEx(overlapped_->file, &overlapped_->request);
    DWORD read = 0;
    ::GetOverlappedResult(overlapped_->file, &overlapped_->request, &read, TRUE);
    pending_ = false;
}

std::intptr_t HidPendingRead::event() const {
    return overlapped_ != nullptr ? reinterpret_cast<std::intptr_t>(overlapped_->request.hEvent)
                                  : 0;
}

}  // namespace kolbix::platform
