#include <io.h>
#include <windows.h>

#include "platform/terminal_size.h"

namespace kolbix::platform {

int terminalColumns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace kolbix::platform
