#include <windows.h>

#include <cerrno>
#include <vector>

#include "flash/console_wait.h"

namespace kolbix::flash {

namespace {

// The seams carry event handles as their 32-bit values (HandleToLong).
HANDLE handleOf(int source) {
    return LongToHandle(source);
}

}  // namespace

void waitForSources(const int* sources, bool* ready, size_t count, int timeoutMs) {
    std::vector<HANDLE> handles;
    std::vector<size_t> slots;
    for (size_t i = 0; i < count; ++i) {
        ready[i] = false;
        if (sources[i] >= 0) {
            handles.push_back(handleOf(sources[i]));
            slots.push_back(i);
        }
    }
    const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (handles.empty()) {
        Sleep(limit);
        return;
    }
    const DWORD woken =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, limit);
    if (woken >= WAIT_OBJECT_0 + handles.size())
        return;
    // WaitForMultipleObjects names the first one only; the others may be ready as well.
    for (size_t i = 0; i < handles.size(); ++i)
        ready[slots[i]] = WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0;
}

WakeSignal::~WakeSignal() {
    if (readable_ >= 0)
        CloseHandle(handleOf(readable_));
}

bool WakeSignal::open() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        errno = ENOMEM;
        return false;
    }
    readable_ = writable_ = HandleToLong(event);
    return true;
}

void WakeSignal::raise(int writable) {
    SetEvent(handleOf(writable));
}

void WakeSignal::drain() {
    ResetEvent(handleOf(readable_));
}

}  // namespace kolbix::flash
