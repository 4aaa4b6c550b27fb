#pragma once
// The seams pass devices and wait sources as int descriptors. On Windows they carry the kernel
// HANDLE itself: Windows keeps handle values within 32 bits so that 32- and 64-bit programs can
// share them (HandleToLong/LongToHandle), and INVALID_HANDLE_VALUE becomes -1, the closed
// descriptor of the seams.
#include <windows.h>

namespace kolbix::platform {

inline int fdOfHandle(HANDLE handle) {
    return handle == nullptr ? -1 : HandleToLong(handle);
}

inline HANDLE handleOfFd(int fd) {
    return fd < 0 ? INVALID_HANDLE_VALUE : LongToHandle(fd);
}

}  // namespace kolbix::platform
