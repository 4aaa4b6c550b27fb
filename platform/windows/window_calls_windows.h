#pragma once
// The user32.dll calls of the hot-plug monitor's message-only window, bound when the monitor
// first makes one instead of being imported. Under Wine, loading user32 (and gdi32 behind it)
// costs a console program most of its start, and only the monitor, on its own thread, needs
// it: the start of kolbix_flash.exe and its first search do not wait for it.
#include <windows.h>

namespace kolbix::platform {

struct WindowCalls {
    decltype(&RegisterClassExW) registerClassEx = nullptr;
    decltype(&CreateWindowExW) createWindowEx = nullptr;
    decltype(&DestroyWindow) destroyWindow = nullptr;
    decltype(&DefWindowProcW) defWindowProc = nullptr;
    decltype(&SetWindowLongPtrW) setWindowLongPtr = nullptr;
    decltype(&GetWindowLongPtrW) getWindowLongPtr = nullptr;
    decltype(&GetMessageW) getMessage = nullptr;
    decltype(&DispatchMessageW) dispatchMessage = nullptr;
    decltype(&PostThreadMessageW) postThreadMessage = nullptr;
    decltype(&RegisterDeviceNotificationW) registerDeviceNotification = nullptr;
    decltype(&UnregisterDeviceNotification) unregisterDeviceNotification = nullptr;
    bool bound = false;  // every call above was found
};

// Loads user32.dll at the first call, from any thread, and keeps it for the process's life as
// an import would be kept; the same calls afterwards. When bound is false, GetLastError() at
// that first call said why.
const WindowCalls& windowCalls();

}  // namespace kolbix::platform
