#include "platform/windows/window_calls_windows.h"

namespace kolbix::platform {

namespace {

// 32-bit user32 exports no ...LongPtrW calls: its headers name ...LongW for them.
constexpr bool POINTERS_OF_64_BITS = sizeof(void*) == 8;
constexpr const char* SET_WINDOW_LONG_PTR =
    POINTERS_OF_64_BITS ? "SetWindowLongPtrW" : "SetWindowLongW";
constexpr const char* GET_WINDOW_LONG_PTR =
    POINTERS_OF_64_BITS ? "GetWindowLongPtrW" : "GetWindowLongW";

template <typename Call>
bool bind(HMODULE module, const char* name, Call* call) {
    // GetProcAddress's generic FARPROC is cast to the call's own type, which user32 gives it.
    *call = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *call != nullptr;
}

WindowCalls loadWindowCalls() {
    WindowCalls calls;
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    if (user32 == nullptr)
        return calls;
    calls.bound = bind(user32, "RegisterClassExW", &calls.registerClassEx) &&
                  bind(user32, "CreateWindowExW", &calls.createWindowEx) &&
                  bind(user32, "DestroyWindow", &calls.destroyWindow) &&
                  bind(user32, "DefWindowProcW", &calls.defWindowProc) &&
                  bind(user32, SET_WINDOW_LONG_PTR, &calls.setWindowLongPtr) &&
                  bind(user32, GET_WINDOW_LONG_PTR, &calls.getWindowLongPtr) &&
                  bind(user32, "GetMessageW", &calls.getMessage) &&
                  bind(user32, "DispatchMessageW", &calls.dispatchMessage) &&
                  bind(user32, "PostThreadMessageW", &calls.postThreadMessage) &&
                  bind(user32, "RegisterDeviceNotificationW", &calls.registerDeviceNotification) &&
                  bind(user32, "UnregisterDeviceNotification", &calls.unregisterDeviceNotification);
    return calls;
}

}  // namespace

const WindowCalls& windowCalls() {
    // Bound once and never changed afterwards; the first caller's thread does the loading.
    static const WindowCalls calls = loadWindowCalls();
    return calls;
}

}  // namespace kolbix::platform
