// The serial port operations of the Linux device tables on a pseudo-terminal, which takes the
// same termios, TIOCEXCL and flock calls as a USB ACM port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/devices.h"

namespace kolbix::platform {
namespace {

// Keeps a second descriptor on the terminal, so each test can see the settings from outside the
// port it is testing.
class SerialPortOnPty : public ::testing::Test {
  protected:
    void SetUp() override {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        // The grant and unlock calls must come before the other end can be opened.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        // ptsname returns a buffer that a later call may overwrite, so the path is copied at once.
        path_ = ::ptsname(master_);
        // Held open throughout so the terminal's settings survive between opens.
        observer_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(observer_, 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(observer_, &t), 0);
        ::cfsetspeed(&t, B9600);
        t.c_cflag |= CS8;
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ASSERT_EQ(::tcsetattr(observer_, TCSANOW, &t), 0);
        // Read back instead of keeping t, because a driver may accept a request without applying
        // every part of it. Later comparisons need what the terminal really holds.
        ASSERT_EQ(::tcgetattr(observer_, &original_), 0);
    }
    void TearDown() override {
        ::close(observer_);
        ::close(master_);
    }

    termios current() const {
        termios t{};
        ::tcgetattr(observer_, &t);
        return t;
    }

    int master_ = -1;
    int observer_ = -1;
    std::string path_;
    termios original_{};
};

TEST_F(SerialPortOnPty, BaudRateChangesAloneAndIsRestored) {
    PortOps& ports = *linuxDevices().ports;
    SerialSettings found;
    const DeviceHandle port = ports.openSerialExclusive(path_, &found);
    ASSERT_TRUE(port.isOpen());
    ASSERT_TRUE(ports.setSerialBaudRate(port.fd(), 134));
    termios changed = current();
    EXPECT_EQ(::cfgetospeed(&changed), B134);
    EXPECT_EQ(::cfgetispeed(&changed), B134);
    EXPECT_EQ(changed.c_cflag & ~CBAUD, original_.c_cflag & ~CBAUD);
    EXPECT_EQ(changed.c_lflag, original_.c_lflag);
    EXPECT_EQ(changed.c_iflag, original_.c_iflag);
    EXPECT_EQ(changed.c_oflag, original_.c_oflag);

    ASSERT_TRUE(ports.restoreSerialSettings(port.fd(), found));
    termios restored = current();
    EXPECT_EQ(::cfgetospeed(&restored), B9600);
    EXPECT_EQ(restored.c_cflag, original_.c_cflag);
}

TEST_F(SerialPortOnPty, UnknownBaudRateChangesNothing) {
    PortOps& ports = *linuxDevices().ports;
    SerialSettings found;
    const DeviceHandle port = ports.openSerialExclusive(path_, &found);
    ASSERT_TRUE(port.isOpen());
    EXPECT_FALSE(ports.setSerialBaudRate(port.fd(), 12345));
    termios t = current();
    EXPECT_EQ(::cfgetospeed(&t), B9600);
}

TEST_F(SerialPortOnPty, SecondOpenFailsUntilTheFirstCloses) {
    PortOps& ports = *linuxDevices().ports;
    SerialSettings found;
    DeviceHandle first = ports.openSerialExclusive(path_, &found);
    ASSERT_TRUE(first.isOpen());
    const DeviceHandle second = ports.openSerialExclusive(path_, &found);
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(errno, EBUSY);
    first.close();
    EXPECT_TRUE(ports.openSerialExclusive(path_, &found).isOpen());
}

// Other programs take a port for themselves in one of two ways; both must keep us out, also
// when we run as root (whom TIOCEXCL alone does not stop).
TEST_F(SerialPortOnPty, PortHeldByAnotherProgramIsRefused) {
    PortOps& ports = *linuxDevices().ports;
    for (bool useFlock : {false, true}) {
        int holder = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(useFlock ? ::flock(holder, LOCK_EX) : ::ioctl(holder, TIOCEXCL), 0);
        SerialSettings found;
        EXPECT_FALSE(ports.openSerialExclusive(path_, &found).isOpen()) << "flock " << useFlock;
        EXPECT_EQ(errno, EBUSY);
        ::ioctl(holder, TIOCNXCL);
        ::close(holder);
        EXPECT_TRUE(ports.openSerialExclusive(path_, &found).isOpen()) << "flock " << useFlock;
    }
}

TEST(SerialPort, OperationsOnAClosedPortFail) {
    PortOps& ports = *linuxDevices().ports;
    SerialSettings found;
    const DeviceHandle port = ports.openSerialExclusive("/nonexistent/ttyACM0", &found);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(ports.setSerialBaudRate(port.fd(), 134));
    EXPECT_FALSE(ports.restoreSerialSettings(port.fd(), found));
}

}  // namespace
}  // namespace kolbix::platform
