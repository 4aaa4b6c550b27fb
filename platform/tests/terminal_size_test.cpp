// The terminal's width on a pseudo-terminal, as a resize sets it.
#include "platform/terminal_size.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace kolbix::platform {
namespace {

TEST(TerminalSize, ColumnsAreThoseOfTheTerminalAsItIsNow) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    EXPECT_EQ(terminalColumns(terminal), 0) << "nobody gave it a size";
    for (unsigned short columns : {40, 132}) {
        const winsize size{24, columns, 0, 0};
        ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
        EXPECT_EQ(terminalColumns(terminal), columns);
    }
    ::close(terminal);
    ::close(master);
    const int file = ::open("/dev/null", O_WRONLY);
    EXPECT_EQ(terminalColumns(file), 0) << "not a terminal";
    ::close(file);
}

}  // namespace
}  // namespace kolbix::platform
