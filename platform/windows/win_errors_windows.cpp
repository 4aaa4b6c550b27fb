#include <windows.h>

#include <cerrno>

#include "platform/windows/win_errors.h"

namespace kolbix::platform {

int errnoOfWin32(unsigned long error) {
    switch (error) {
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_BAD_UNIT:
        case ERROR_DEVICE_REMOVED:
        case ERROR_NOT_READY:
        case ERROR_INVALID_HANDLE:
            return ENODEV;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return EBUSY;
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_USER_BUFFER:
            return EINVAL;
        case ERROR_TIMEOUT:
        case WAIT_TIMEOUT:
        case ERROR_SEM_TIMEOUT:
            return ETIMEDOUT;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_GEN_FAILURE:  // a stalled transfer: the device refused the report
            return EPIPE;
        default:
            return EIO;
    }
}

int failWithLastError() {
    errno = errnoOfWin32(GetLastError());
    return -1;
}

}  // namespace kolbix::platform
