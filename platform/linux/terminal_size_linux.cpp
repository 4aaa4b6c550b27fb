#include <sys/ioctl.h>

#include "platform/terminal_size.h"

namespace kolbix::platform {

int terminalColumns(int fd) {
    winsize size = {};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

}  // namespace kolbix::platform
