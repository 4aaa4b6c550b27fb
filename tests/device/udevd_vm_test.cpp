// The hot-plug monitor with udevd running in the test VM. udevd_vm_test.sh starts udevd with
// a rule giving the simulated boards' hidraw nodes mode 0604, a mode nothing else sets.
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/hotplug.h"
#include "tests/device/sim_board.h"

namespace kolbix {
namespace {

using devicetest::SimBoard;

constexpr mode_t RULE_MODE = 0604;
// The netlink multicast groups libudev binds to: the kernel's own uevents and udevd's.
constexpr unsigned KERNEL_GROUP = 1;
constexpr unsigned UDEV_GROUP = 2;

unsigned boundGroups(int fd) {
    sockaddr_nl address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return address.nl_groups;
}

std::string octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

class UdevdHotplugTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::access("/run/udev/control", F_OK), 0) << "udevd is not running";
    }
};

TEST_F(UdevdHotplugTest, MonitorListensToUdevd) {
    platform::HotplugMonitor monitor;
    ASSERT_TRUE(monitor.open());
    EXPECT_EQ(boundGroups(monitor.fd()), UDEV_GROUP) << "kernel group is " << KERNEL_GROUP;
}

// udevd reports a device once its rules have run, so the node the loader is told about can
// already be opened with the permissions the rules give it.
TEST_F(UdevdHotplugTest, ArrivalComesAfterTheRulesAndRemovalIsReported) {
    platform::HotplugMonitor monitor;
    ASSERT_TRUE(monitor.open());
    SimBoard board;
    std::string error;
    ASSERT_TRUE(board.start("udevd", {"--model", "28", "--start", "unplugged"}, &error)) << error;

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(board.control("plug").rfind("ok", 0), 0u);
        const std::string node = devicetest::waitForHotplug(monitor, true, 10000);
        ASSERT_FALSE(node.empty()) << "no arrival";
        struct stat info {};
        ASSERT_EQ(::stat(node.c_str(), &info), 0) << node;
        EXPECT_EQ(octal(info.st_mode & 07777), octal(RULE_MODE))
            << node << " reported before its rules ran";
        ASSERT_EQ(board.control("unplug").rfind("ok", 0), 0u);
        EXPECT_EQ(devicetest::waitForHotplug(monitor, false, 10000), node);
    }
}

}  // namespace
}  // namespace kolbix
