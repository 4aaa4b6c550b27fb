#include <windows.h>
// clang-format off
#include <dbt.h>
// clang-format on
extern "C" {
#include <hidsdi.h>
}

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "base/log.h"
#include "platform/hotplug.h"
#include "platform/windows/handle_fd.h"
#include "platform/windows/win_text.h"
#include "platform/windows/window_calls_windows.h"

namespace kolbix::platform {

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"kolbix-hotplug";

// The arrivals and removals the window was told of, and a manual-reset event that is set while
// any wait: the loops wait on it as the monitor's descriptor.
struct Inbox {
    HANDLE ready = nullptr;
    std::mutex mutex;
    std::deque<HotplugEvent> events;

    void push(bool added, const wchar_t* name) {
        std::lock_guard<std::mutex> hold(mutex);
        events.push_back({added, name != nullptr ? utf8OfWide(name) : std::string()});
        SetEvent(ready);
    }
};

}  // namespace

// The notifications come as window messages, so a thread of the monitor's own keeps a
// message-only window and its queue.
struct HotplugMonitor::Source : Inbox {
    std::thread pump;
    DWORD pumpThread = 0;
    std::condition_variable started;
    bool startDone = false;

    void run();
    void finishStart() {
        std::lock_guard<std::mutex> hold(mutex);
        startDone = true;
        started.notify_all();
    }
};

namespace {

LRESULT CALLBACK onMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DEVICECHANGE &&
        (wparam == DBT_DEVICEARRIVAL || wparam == DBT_DEVICEREMOVECOMPLETE)) {
        auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(lparam);
        auto* inbox =
            reinterpret_cast<Inbox*>(windowCalls().getWindowLongPtr(window, GWLP_USERDATA));
        if (header != nullptr && inbox != nullptr &&
            header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            auto* device = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
            inbox->push(wparam == DBT_DEVICEARRIVAL, device->dbcc_name);
        }
        return TRUE;
    }
    return windowCalls().defWindowProc(window, message, wparam, lparam);
}

// The system's own wording of an error, without its line end.
std::string systemErrorText(DWORD error) {
    wchar_t text[256] = {};
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, text, 255, nullptr) == 0)
        return "error " + std::to_string(error);
    std::string message = utf8OfWide(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

bool registerWindowClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = onMessage;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = WINDOW_CLASS;
    return windowCalls().registerClassEx(&windowClass) != 0 ||
           GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HDEVNOTIFY registerForHid(HWND window) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    return windowCalls().registerDeviceNotification(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

// user32 is bound here, on the monitor's thread, so the program's start never waits for it.
HWND makeWindow() {
    if (!windowCalls().bound || !registerWindowClass())
        return nullptr;
    return windowCalls().createWindowEx(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

void HotplugMonitor::Source::run() {
    pumpThread = GetCurrentThreadId();
    const WindowCalls& calls = windowCalls();
    HWND window = makeWindow();
    HDEVNOTIFY notification = nullptr;
    if (window != nullptr) {
        calls.setWindowLongPtr(window, GWLP_USERDATA,
                               reinterpret_cast<LONG_PTR>(static_cast<Inbox*>(this)));
        notification = registerForHid(window);
    }
    const DWORD failure = notification == nullptr ? GetLastError() : 0;
    // The queue exists once the thread has called a window function, so close()'s WM_QUIT
    // cannot be lost from here on.
    finishStart();
    if (notification == nullptr) {
        logLine("hot-plug: no device notifications (%s), finding boards by polling only",
                systemErrorText(failure).c_str());
    } else {
        // From here on no arrival is missed: the line tells a reader of the log when that is.
        logLine("hot-plug: device notifications registered");
        MSG message;
        while (calls.getMessage(&message, nullptr, 0, 0) > 0)
            calls.dispatchMessage(&message);
        calls.unregisterDeviceNotification(notification);
    }
    if (window != nullptr)
        calls.destroyWindow(window);
}

HotplugMonitor::~HotplugMonitor() {
    close();
}

// The window is made on the monitor's thread while the program goes on: under Wine user32 and
// the first window of a process cost about a second in the test bed's guest, and the loops
// poll every 250 ms anyway. Should the notification not be had, the descriptor just never
// becomes ready.
bool HotplugMonitor::open() {
    close();
    auto* source = new Source;
    source->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (source->ready == nullptr) {
        openErrno_ = static_cast<int>(GetLastError());
        delete source;
        return false;
    }
    source->pump = std::thread([source] { source->run(); });
    source_ = source;
    return true;
}

std::string HotplugMonitor::openError() const {
    return openErrno_ == 0 ? "no device notifications"
                           : systemErrorText(static_cast<DWORD>(openErrno_));
}

int HotplugMonitor::fd() const {
    return source_ != nullptr ? fdOfHandle(source_->ready) : -1;
}

bool HotplugMonitor::nextEvent(HotplugEvent* event) {
    if (source_ == nullptr)
        return false;
    std::lock_guard<std::mutex> hold(source_->mutex);
    if (source_->events.empty()) {
        ResetEvent(source_->ready);
        return false;
    }
    *event = std::move(source_->events.front());
    source_->events.pop_front();
    if (source_->events.empty())
        ResetEvent(source_->ready);
    return true;
}

void HotplugMonitor::close() {
    if (source_ == nullptr)
        return;
    if (source_->pump.joinable()) {
        {
            // Its queue exists once it has started; a WM_QUIT posted before would be lost.
            std::unique_lock<std::mutex> hold(source_->mutex);
            source_->started.wait(hold, [this] { return source_->startDone; });
        }
        // Without user32 the thread has ended by itself.
        if (windowCalls().bound)
            windowCalls().postThreadMessage(source_->pumpThread, WM_QUIT, 0, 0);
        source_->pump.join();
    }
    CloseHandle(source_->ready);
    delete source_;
    source_ = nullptr;
}

}  // namespace kolbix::platform
