#pragma once
// What the errno of a failed HID write says of the device. The systems name a device that
// left in the middle of a transfer differently (Linux's USB stack says ESHUTDOWN or EPROTO),
// so each backend has its own list (device_errors_linux.cpp, device_errors_windows.cpp).

namespace kolbix::platform {

// True when the write failed because the device has gone or is going: no retry can succeed.
bool errnoMeansDeviceGone(int error);

}  // namespace kolbix::platform
