#pragma once
// The errno the seams document for a Win32 error code.
namespace kolbix::platform {

// ENODEV for a device that has gone, EACCES, EBUSY, EINVAL, ETIMEDOUT ..., EIO for the rest.
int errnoOfWin32(unsigned long error);

// Sets errno from GetLastError() and returns -1, for the seams' failure returns.
int failWithLastError();

}  // namespace kolbix::platform
