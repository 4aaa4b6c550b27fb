#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "flash/console_system.h"

namespace kolbix::flash {

namespace {

// The console's handler runs on a thread of its own: it raises the flag and sets the event the
// loops wait on, and the sessions stop between two reports when they see it.
std::atomic<bool> interruptRaised{false};
std::atomic<HANDLE> interruptEvent{nullptr};

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            interruptRaised.store(true);
            SetEvent(interruptEvent.load());
            return TRUE;  // the run ends by itself, where the board is safe
        default:
            return FALSE;
    }
}

bool vtEnabled = false;  // set once by errorIsTerminal(), before any other thread runs

}  // namespace

// Windows has no SIGPIPE: a write to a pipe whose reader left fails with EINVAL or EPIPE.
bool surviveBrokenPipes() {
    return true;
}

bool catchInterrupts() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr)
        return false;
    interruptEvent.store(event);
    return SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

int interruptSource() {
    return HandleToLong(interruptEvent.load());
}

bool interrupted() {
    return interruptRaised.load();
}

// A console that cannot take VT sequences (before Windows 10) gets plain lines.
bool errorIsTerminal() {
    HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode))
        return false;
    vtEnabled = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    return vtEnabled;
}

const char* terminalKind() {
    const char* term = std::getenv("TERM");
    return term != nullptr ? term : (vtEnabled ? "vt100" : nullptr);
}

// Windows tells of a new width only through the console's input events, which this program
// does not read; the width is asked at every draw instead, which costs one call.
bool watchTerminalSize() {
    return true;
}

bool takeTerminalResized() {
    return true;
}

int errorDescriptor() {
    return _fileno(stderr);
}

}  // namespace kolbix::flash
