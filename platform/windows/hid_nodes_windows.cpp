#include <windows.h>
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/windows/handle_fd.h"
#include "platform/windows/hid_caps_windows.h"
#include "platform/windows/hid_device_list_windows.h"
#include "platform/windows/hid_nodes_windows.h"
#include "platform/windows/win_errors.h"
#include "platform/windows/win_text.h"

namespace kolbix::platform {

namespace {

// A report the device neither takes nor refuses in this time counts as refused, as a control
// transfer that times out does on Linux; the board takes a good one within milliseconds.
constexpr DWORD WRITE_LIMIT_MS = 5000;

// A lock that every program of this system takes the same way, named after the device
// instance: Windows does not hold HID handles to their share mode everywhere (Wine's hidclass
// lets a second open in), and the lock must work wherever the programs run.
std::wstring lockNameOf(const std::string& instanceId) {
    std::wstring name = L"Global\\kolbix-hid-" + wideOfUtf8(instanceId);
    std::replace(name.begin() + 7, name.end(), L'\\', L'#');
    return name;
}

// Waits for an overlapped operation; on time-out it is cancelled (and waited for, so that
// its buffer may go). The bytes moved, or -1 with errno.
ssize_t finishOverlapped(HANDLE device, OVERLAPPED* pending, DWORD limitMs) {
    DWORD moved = 0;
    if (WaitForSingleObject(pending->hEvent, limitMs) != WAIT_OBJECT_0) {
        CancelIoEx(device, pending);
        GetOverlappedResult(device, pending, &moved, TRUE);
        errno = ETIMEDOUT;
        return -1;
    }
    if (!GetOverlappedResult(device, pending, &moved, FALSE))
        return failWithLastError();
    return static_cast<ssize_t>(moved);
}

}  // namespace

struct HidNodes::Node {
    HANDLE device = INVALID_HANDLE_VALUE;
    std::string instanceId;
    bool nonBlocking = false;
    HidReportLengths lengths;
    HANDLE lock = nullptr;
    // One read stays pending between the calls of a non-blocking reader, as the input report
    // that it waits for may come at any time.
    OVERLAPPED reading{};
    bool readPending = false;
    std::vector<uint8_t> input;
    OVERLAPPED writing{};

    ~Node() {
        if (readPending) {
            DWORD ignored = 0;
            CancelIoEx(device, &reading);
            GetOverlappedResult(device, &reading, &ignored, TRUE);
        }
        if (lock != nullptr) {
            ReleaseSemaphore(lock, 1, nullptr);
            CloseHandle(lock);
        }
        if (reading.hEvent != nullptr)
            CloseHandle(reading.hEvent);
        if (writing.hEvent != nullptr)
            CloseHandle(writing.hEvent);
        if (device != INVALID_HANDLE_VALUE)
            CloseHandle(device);
    }

    ssize_t takeInput(uint8_t* buffer, size_t capacity, DWORD waitMs);
};

// The pending read's report when it has come within waitMs: on a non-blocking node -1 with
// EAGAIN while it has not.
ssize_t HidNodes::Node::takeInput(uint8_t* buffer, size_t capacity, DWORD waitMs) {
    if (!readPending) {
        ResetEvent(reading.hEvent);
        if (!ReadFile(device, input.data(), static_cast<DWORD>(input.size()), nullptr, &reading) &&
            GetLastError() != ERROR_IO_PENDING)
            return failWithLastError();
        readPending = true;
    }
    if (WaitForSingleObject(reading.hEvent, waitMs) != WAIT_OBJECT_0) {
        errno = EAGAIN;
        return -1;
    }
    readPending = false;
    DWORD got = 0;
    if (!GetOverlappedResult(device, &reading, &got, FALSE))
        return failWithLastError();
    const size_t taken = std::min<size_t>(got, capacity);
    std::memcpy(buffer, input.data(), taken);
    return static_cast<ssize_t>(taken);
}

HidNodes::HidNodes() = default;
HidNodes::~HidNodes() = default;

std::shared_ptr<HidNodes::Node> HidNodes::find(int fd) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = nodes_.find(fd);
    return found == nodes_.end() ? nullptr : found->second;
}

int HidNodes::open(const HidDeviceInfo& device, bool nonBlocking) {
    auto node = std::make_shared<Node>();
    node->device = CreateFileW(wideOfUtf8(device.nodePath).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
    if (node->device == INVALID_HANDLE_VALUE)
        return failWithLastError();
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    HidCapabilities caps;
    if (!HidD_GetAttributes(node->device, &attributes) || attributes.VendorID != device.vendorId ||
        attributes.ProductID != device.productId ||
        !readHidCapabilities(node->device, &caps, &node->lengths)) {
        errno = ENODEV;
        return -1;
    }
    node->instanceId = instanceIdOfIdentity(device.sysfsPath);
    node->nonBlocking = nonBlocking;
    node->input.resize(std::max<size_t>(node->lengths.input, 1));
    node->reading.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    node->writing.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (node->reading.hEvent == nullptr || node->writing.hEvent == nullptr)
        return failWithLastError();
    const int fd = fdOfHandle(node->device);
    std::lock_guard<std::mutex> hold(mutex_);
    nodes_[fd] = std::move(node);
    return fd;
}

ssize_t HidNodes::read(int fd, uint8_t* buffer, size_t capacity) {
    std::shared_ptr<Node> node = find(fd);
    if (!node) {
        errno = EBADF;
        return -1;
    }
    return node->takeInput(buffer, capacity, node->nonBlocking ? 0 : INFINITE);
}

// A shorter report goes out filled with zeros to the device's length, as Windows takes only
// whole reports; a longer one cannot be sent.
ssize_t HidNodes::write(int fd, const uint8_t* report, size_t length) {
    std::shared_ptr<Node> node = find(fd);
    if (!node) {
        errno = EBADF;
        return -1;
    }
    if (length == 0 || length > node->lengths.output) {
        errno = EINVAL;
        return -1;
    }
    std::vector<uint8_t> whole(node->lengths.output, 0);
    std::memcpy(whole.data(), report, length);
    ResetEvent(node->writing.hEvent);
    if (!WriteFile(node->device, whole.data(), static_cast<DWORD>(whole.size()), nullptr,
                   &node->writing) &&
        GetLastError() != ERROR_IO_PENDING)
        return failWithLastError();
    const ssize_t written = finishOverlapped(node->device, &node->writing, WRITE_LIMIT_MS);
    if (written < 0)
        return -1;
    return static_cast<size_t>(written) >= length ? static_cast<ssize_t>(length) : written;
}

int HidNodes::sendFeatureReport(int fd, const uint8_t* report, size_t length) {
    std::shared_ptr<Node> node = find(fd);
    if (!node) {
        errno = EBADF;
        return -1;
    }
    if (report == nullptr || length == 0 || length > node->lengths.feature) {
        errno = EINVAL;
        return -1;
    }
    std::vector<uint8_t> whole(node->lengths.feature, 0);
    std::memcpy(whole.data(), report, length);
    if (!HidD_SetFeature(node->device, whole.data(), static_cast<ULONG>(whole.size())))
        return failWithLastError();
    return 0;
}

// The parsed descriptor comes from the driver of a device that is still there; once the device
// has left, the handle is refused.
bool HidNodes::present(int fd) {
    std::shared_ptr<Node> node = find(fd);
    PHIDP_PREPARSED_DATA parsed = nullptr;
    if (!node || !HidD_GetPreparsedData(node->device, &parsed))
        return false;
    HidD_FreePreparsedData(parsed);
    return true;
}

int HidNodes::lockExclusive(int fd) {
    std::shared_ptr<Node> node = find(fd);
    if (!node) {
        errno = EBADF;
        return -1;
    }
    if (node->lock != nullptr)
        return 0;
    HANDLE lock = CreateSemaphoreW(nullptr, 1, 1, lockNameOf(node->instanceId).c_str());
    if (lock == nullptr)
        return failWithLastError();
    if (WaitForSingleObject(lock, 0) != WAIT_OBJECT_0) {
        CloseHandle(lock);
        errno = EWOULDBLOCK;
        return -1;
    }
    node->lock = lock;
    return 0;
}

void HidNodes::close(int fd) {
    std::shared_ptr<Node> node;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        auto found = nodes_.find(fd);
        if (found == nodes_.end())
            return;
        node = std::move(found->second);
        nodes_.erase(found);
    }
}

}  // namespace kolbix::platform
