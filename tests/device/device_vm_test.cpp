// The device layer and the bootloader HID access against simulated boards on a real USB stack
// (dummy_hcd in the test VM). Run by device_vm_test.sh inside the guest, as root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "board/hid_device.h"
#include "board/protocol_codes.h"
#include "board_hidraw/hid_access.h"
#include "platform/devices.h"
#include "platform/hid_enumeration.h"
#include "platform/hotplug.h"
#include "platform/linux/hid_io.h"
#include "platform/serial_ports.h"
#include "platform/usb_disk.h"
#include "tests/device/sim_board.h"
#include "tests/device/uhid_device.h"

namespace kolbix {
namespace {

using devicetest::SimBoard;
using devicetest::UhidDevice;
using devicetest::waitUntil;

// Upper limit for one wait, not a fixed delay: the waits end as soon as their condition holds.
constexpr int NODE_WAIT_MS = 10000;

// Built on the first call and then shared by the tests of this process. A test that wants other
// HID operations copies the struct and changes its copy.
const platform::Devices& machine() {
    static const platform::Devices devices = platform::linuxDevices();
    return devices;
}

// The machine's HID nodes, with a step run between the listing and the open of a device.
class SwapBeforeOpen final : public platform::HidOps {
  public:
    // Must be set before the first open: calling an empty std::function throws.
    std::function<void(const platform::HidDeviceInfo&)> beforeOpen;

    bool enumerate(std::vector<platform::HidDeviceInfo>* devices) override {
        return real().enumerate(devices);
    }
    bool describe(platform::HidDeviceInfo* device) override { return real().describe(device); }
    bool identify(const platform::HidDeviceInfo& device, platform::HidCapabilities* caps) override {
        return real().identify(device, caps);
    }
    DeviceHandle open(const platform::HidDeviceInfo& device, bool nonBlocking,
                      int* error) override {
        // The hook runs after the search has chosen the device and before the real open, which
        // still receives the listing made before the hook.
        beforeOpen(device);
        return real().open(device, nonBlocking, error);
    }
    ssize_t read(int fd, uint8_t* buffer, size_t capacity) override {
        return real().read(fd, buffer, capacity);
    }
    ssize_t write(int fd, const uint8_t* report, size_t length) override {
        return real().write(fd, report, length);
    }
    int sendFeatureReport(int fd, const uint8_t* report, size_t length) override {
        return real().sendFeatureReport(fd, report, length);
    }
    bool present(int fd) override { return real().present(fd); }
    int lockExclusive(int fd) override { return real().lockExclusive(fd); }
    void closeHandle(int fd) override { real().closeHandle(fd); }

  private:
    // Asks machine() and not the changed copy that a test passes to hidOpen, so the calls do not
    // come back to this class.
    static platform::HidOps& real() { return *machine().hid; }
};

class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bindLog([this](const std::string& line) { log_.push_back(line); });
    }
    void TearDown() override {
        // Runs after a failed ASSERT as well, so a test may leave its board open in device_. A
        // test that closes the board itself has to set device_ to null, or it would be closed a
        // second time here.
        hidClose(device_);
        // The bound lambda holds this fixture's address, so it must be gone before the fixture is
        // destroyed.
        bindLog(nullptr);
    }

    // Starts a simulator and waits for its HID node; fails the test when either fails.
    void startBoard(SimBoard* board, const std::string& name,
                    const std::vector<std::string>& args) {
        std::string error;
        // A failed ASSERT leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_TRUE(board->start(name, args, &error)) << error;
        ASSERT_FALSE(board->waitForHidraw(NODE_WAIT_MS).empty()) << "no hidraw for " << name;
    }

    // Counts lines that contain the text, so a line holding it twice still counts once.
    size_t logCount(const std::string& text) const {
        return std::count_if(log_.begin(), log_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    // hidOpen until it finds a board (the node may exist a moment before it can be opened).
    HidDevice* openWithin(int timeoutMs) {
        HidDevice* device = nullptr;
        // The pointer is set inside the condition, so the try that succeeds also delivers the
        // device. After a timeout the result is null; otherwise the caller has to close it with
        // hidClose.
        waitUntil(timeoutMs, [&] { return (device = hidOpen(access_, machine())) != nullptr; });
        return device;
    }

    // Carries what the search remembers from one call to the next. gtest builds a new fixture for
    // each test, so a test starts with an empty memory; loops over several cases reset it by hand.
    HidAccess access_;
    HidDevice* device_ = nullptr;
    std::vector<std::string> log_;
};

// A block write report of the AVR layout (models 25 and 27: 128-byte blocks).
std::vector<uint8_t> avrBlockReport(uint16_t address) {
    // 131 bytes are one report number, two address bytes with the low one first, and 128 data
    // bytes. Address 0x0080 becomes 0x80, 0x00.
    std::vector<uint8_t> report(131, 0x5A);
    report[0] = 0;
    report[1] = static_cast<uint8_t>(address);
    report[2] = static_cast<uint8_t>(address >> 8);
    return report;
}

// A block write report of the ARM layout with 1024-byte blocks (models 29, 30, 31, 33).
std::vector<uint8_t> armBlockReport(uint32_t address) {
    // 1089 bytes are a 65-byte head, report number included, and 1024 data bytes. The address
    // fills bytes 1 to 4, low byte first: 1024 is 0x400 and becomes 0x00, 0x04, 0x00, 0x00. The
    // rest of the head stays zero.
    std::vector<uint8_t> report(1089, 0xA5);
    std::fill(report.begin(), report.begin() + 65, 0);
    for (int i = 0; i < 4; ++i) {
        report[1 + i] = static_cast<uint8_t>(address >> (8 * i));
    }
    return report;
}

TEST_F(DeviceTest, EveryModelIsOpenedWithItsModelAndVersion) {
    for (int model = 25; model <= 33; ++model) {
        SCOPED_TRACE(model);
        // A version of its own for each model means that a value left over from the model before
        // would not match.
        const int version = 100 + model;  // 1.25 .. 1.33, one per model
        SimBoard board;
        startBoard(&board, "m" + std::to_string(model),
                   {"--model", std::to_string(model), "--version", std::to_string(version)});
        device_ = openWithin(NODE_WAIT_MS);
        ASSERT_NE(device_, nullptr);
        EXPECT_EQ(device_->model, static_cast<BoardModel>(model));
        EXPECT_EQ(hidVersion(device_), version);
        hidClose(device_);
        device_ = nullptr;
    }
}

TEST_F(DeviceTest, RefusedDescriptorVariantsAreSkipped) {
    const struct {
        const char* variant;
        const char* model;
        const char* idLine;
    } cases[] = {
        {"wrong-usage-page", "25", "vid:16C0 pid:0478"},
        {"usage-34", "25", "vid:16C0 pid:0478"},
        {"two-values", "30", "vid:16C0 pid:0478"},
        {"other-value-usage", "27", "vid:16C0 pid:0478"},
        {"product-0483", "25", "vid:16C0 pid:0483"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        SimBoard board;
        startBoard(&board, "v", {"--model", c.model, "--variant", c.variant});
        // A search that finds nothing logs its lines in full only the first time. With the memory
        // of the previous case this search could stay silent and the count below would be 0.
        access_ = HidAccess{};
        log_.clear();
        EXPECT_EQ(hidOpen(access_, machine()), nullptr);
        // A null result would also come from a board that was never seen. The line with its ids
        // shows that it was looked at and then turned down.
        EXPECT_EQ(logCount(c.idLine), 1u) << "the candidate is examined";
    }
}

// The same variant on model 27 is refused in the test above, so the value usage is not decisive
// for model 26.
TEST_F(DeviceTest, OtherOutputValueUsageIsFineForModel26) {
    SimBoard board;
    startBoard(&board, "v26", {"--model", "26", "--variant", "other-value-usage"});
    device_ = openWithin(NODE_WAIT_MS);
    ASSERT_NE(device_, nullptr);
    EXPECT_EQ(device_->model, 26u);
}

TEST_F(DeviceTest, OfTwoBootloadersTheFirstInEnumerationOrderIsOpened) {
    SimBoard first, second;
    startBoard(&first, "a", {"--model", "27"});
    startBoard(&second, "b", {"--model", "30"});
    const std::string nodeA = first.waitForHidraw(NODE_WAIT_MS);
    const std::string nodeB = second.waitForHidraw(NODE_WAIT_MS);
    std::vector<platform::HidDeviceInfo> devices;
    ASSERT_TRUE(platform::enumerateHidDevices(&devices));
    // Index of the node in the listing. A node that is not listed gets devices.size() and so
    // counts as last.
    auto position = [&](const std::string& node) {
        return std::find_if(devices.begin(), devices.end(),
                            [&](const auto& d) { return d.nodePath == node; }) -
               devices.begin();
    };
    // Which board comes first is taken from the listing and not from the order of starting, since
    // the kernel need not list them in that order.
    const bool aFirst = position(nodeA) < position(nodeB);
    device_ = openWithin(NODE_WAIT_MS);
    ASSERT_NE(device_, nullptr);
    EXPECT_EQ(device_->nodePath, aFirst ? nodeA : nodeB);
    EXPECT_EQ(device_->model, aFirst ? 27u : 30u);
}

// The bootloader found by the search leaves before its node is opened, and another device
// takes the same hidraw number. Reports for the bootloader must not go to the newcomer: the
// open notices on the descriptor that it got another device, and the search goes on as if
// the board had left. The hook in the open step makes the swap happen right there.
TEST_F(DeviceTest, NodeTakenOverBetweenSearchAndOpenIsNotUsed) {
    // In the first case vendor and product ids are equal on both boards, so comparing ids would
    // not reveal the swap. In the second the newcomer is a running program, which must not get
    // bootloader reports either.
    const struct {
        const char* newcomer;
        std::vector<std::string> args;
        const char* plug;
    } cases[] = {
        {"another bootloader, same ids", {"--model", "30", "--start", "unplugged"}, "plug"},
        {"a running board's HID interface",
         {"--model", "30", "--start", "unplugged", "--program", "0x0482"},
         "plug program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newcomer);
        SimBoard found, newcomer;
        startBoard(&found, "found", {"--model", "27"});
        std::string error;
        // Started directly, because startBoard waits for a HID node and an unplugged board has
        // none yet.
        ASSERT_TRUE(newcomer.start("new", c.args, &error)) << error;
        const std::string node = found.waitForHidraw(NODE_WAIT_MS);

        platform::HidDeviceInfo listed;
        std::string newcomerNode;
        SwapBeforeOpen swapper;
        swapper.beforeOpen = [&](const platform::HidDeviceInfo& device) {
            // Kept for the second half of the test, which needs the outdated entry of the board
            // that left.
            listed = device;
            found.control("unplug");
            // The old node has to be gone before the newcomer is plugged in. Otherwise its number
            // would still be taken, the newcomer would get another one and nothing would be
            // swapped.
            waitUntil(NODE_WAIT_MS, [&] { return devicetest::nodeGone(node); });
            newcomer.control(c.plug);
            newcomerNode = newcomer.waitForHidraw(NODE_WAIT_MS);
            // The node can exist a moment before the device behind it takes an open.
            waitUntil(NODE_WAIT_MS, [&] {
                const int fd = platform::openHidNode(newcomerNode, false);
                platform::closeHidNode(fd);
                return fd >= 0;
            });
        };
        // Only the HID operations are replaced. The copy points at swapper, which therefore has to
        // live until hidOpen has returned.
        platform::Devices swapping = machine();
        swapping.hid = &swapper;
        access_ = HidAccess{};
        HidDevice* opened = hidOpen(access_, swapping);
        EXPECT_EQ(opened, nullptr);
        // Gives the device back if the expectation above has failed, so that the next case does
        // not start with it still open.
        hidClose(opened);
        // These two checks prove the setup: the hook ran for the right board and the number was
        // really reused. Without them the null result would say nothing about a swap.
        ASSERT_EQ(listed.nodePath, node);
        ASSERT_EQ(newcomerNode, node) << "the newcomer took the same hidraw number";

        // The tools open what they listed the same way.
        errno = 0;
        // The path exists and can be opened, as the hook has just tried, so the refusal must come
        // from comparing the opened device with the listed one. ENODEV reports it as a device that
        // has left.
        EXPECT_EQ(platform::openListedHidDevice(listed, true), -1);
        EXPECT_EQ(errno, ENODEV);
        std::vector<platform::HidDeviceInfo> now;
        ASSERT_TRUE(platform::enumerateHidDevices(&now));
        // Exactly one entry also requires that the guest has no HID devices besides the simulated
        // ones.
        ASSERT_EQ(now.size(), 1u);
        const int fd = platform::openListedHidDevice(now[0], true);
        EXPECT_GE(fd, 0) << "the newcomer itself, listed anew, opens";
        platform::closeHidNode(fd);
    }
}

// The search keeps what it knows of the devices between calls; these show that devices
// arriving and leaving between two searches, with no hot-plug notice, are seen all the same.
TEST_F(DeviceTest, ABoardArrivingWhileForeignDevicesComeAndGoIsFound) {
    std::vector<std::unique_ptr<UhidDevice>> foreign;
    // Creates a device and returns whether its node appeared in time. Erasing the list entry
    // destroys the object, and that takes the device away again.
    auto addForeign = [&](uint16_t product) {
        foreign.push_back(std::make_unique<UhidDevice>());
        return foreign.back()->create(0x046D, product, NODE_WAIT_MS);
    };
    for (uint16_t product = 0xC001; product <= 0xC003; ++product) {
        ASSERT_TRUE(addForeign(product));
    }
    // Two searches without a result, so that the later one already works from remembered devices.
    EXPECT_EQ(hidOpen(access_, machine()), nullptr);
    EXPECT_EQ(hidOpen(access_, machine()), nullptr);

    // One device leaves and one arrives, so there are three again, as before: a changed number of
    // devices cannot be the hint. After the second exchange 0xC003, 0xC004 and 0xC005 are left,
    // plus the board.
    foreign.erase(foreign.begin());
    ASSERT_TRUE(addForeign(0xC004));
    SimBoard board;
    startBoard(&board, "amid", {"--model", "31"});
    foreign.erase(foreign.begin());
    ASSERT_TRUE(addForeign(0xC005));
    device_ = openWithin(NODE_WAIT_MS);
    ASSERT_NE(device_, nullptr);
    EXPECT_EQ(device_->model, 31u);
    EXPECT_EQ(device_->nodePath, board.waitForHidraw(NODE_WAIT_MS));
}

TEST_F(DeviceTest, AForeignDeviceOnTheHidrawNumberOfABoardThatLeftIsNotTheBoard) {
    SimBoard board;
    startBoard(&board, "left", {"--model", "27"});
    const std::string node = board.waitForHidraw(NODE_WAIT_MS);
    // Opening the board once makes the search know this node as a bootloader; that memory is what
    // must not survive the change of device.
    device_ = openWithin(NODE_WAIT_MS);
    ASSERT_NE(device_, nullptr);
    hidClose(device_);
    device_ = nullptr;

    // The simulator's answer begins with "ok" on success; rfind from position 0 tests just that
    // beginning.
    ASSERT_EQ(board.control("unplug").rfind("ok", 0), 0u);
    ASSERT_TRUE(waitUntil(NODE_WAIT_MS, [&] { return devicetest::nodeGone(node); }));
    UhidDevice keyboard;
    ASSERT_TRUE(keyboard.create(0x046D, 0xC31C, NODE_WAIT_MS));
    // Confirms that the number was reused; on another node the search would have no outdated entry
    // to be misled by.
    ASSERT_EQ(keyboard.node(), node) << "the keyboard took the board's hidraw number";

    EXPECT_EQ(hidOpen(access_, machine()), nullptr);
    std::vector<platform::HidDeviceInfo> listed;
    ASSERT_TRUE(machine().hid->enumerate(&listed));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].nodePath, node);
    EXPECT_EQ(listed[0].vendorId, 0x046D) << "listed as the keyboard, not the board before it";
    EXPECT_EQ(listed[0].productId, 0xC31C);
}

TEST_F(DeviceTest, ReportTakenAtOnce) {
    SimBoard board;
    startBoard(&board, "w", {"--model", "25"});
    device_ = openWithin(NODE_WAIT_MS);
    ASSERT_NE(device_, nullptr);
    const auto report = avrBlockReport(0x0080);
    // A timeout of 0 allows a single attempt, which is enough here. The board reports the address
    // 0x0080 as 128 and the full 131 bytes, and no waiting line means that nothing was offered
    // twice.
    EXPECT_EQ(hidWriteReport(access_, machine(), device_, report.data(), report.size(), 0), 0);
    EXPECT_TRUE(board.waitForEvent({"\"report\"", "\"address\":128", "\"length\":131"}, 2000));
    EXPECT_EQ(logCount("waiting for device"), 0u);
}

TEST_F(DeviceTest, StalledReportWithoutRetryIsOfferedOnce) {
    SimBoard board;
    startBoard(&board, "s0", {"--model", "25", "--fault", "stall all"});
    device_ = openWithin(NODE_WAIT_MS);
    ASSERT_NE(device_, nullptr);
    const auto report = avrBlockReport(0);
    EXPECT_EQ(hidWriteReport(access_, machine(), device_, report.data(), report.size(), 0), -1);
    // Events arrive from the simulator with a delay, so the first stall is awaited before the
    // stalls are counted.
    EXPECT_TRUE(board.waitForEvent({"\"stall\""}, 2000));
    EXPECT_EQ(board.countEvents({"\"stall\""}), 1u);
    EXPECT_EQ(logCount("waiting for device"), 0u);
    EXPECT_EQ(logCount("write failure"), 1u);
}

// Timing is checked loosely: the guest is an emulated machine under a loaded host.
TEST_F(DeviceTest, StalledReportIsOfferedAgainEvery15msFor2500ms) {
    SimBoard board;
    startBoard(&board, "s2", {"--model", "29", "--fault", "stall all"});
    device_ = openWithin(NODE_WAIT_MS);
    ASSERT_NE(device_, nullptr);
    const auto report = armBlockReport(0);
    const auto begin = std::chrono::steady_clock::now();
    // The failure may be returned only when the 2500 ms are used up, hence the lower limit below.
    // The upper limit of 6000 leaves room for a slow guest.
    EXPECT_EQ(hidWriteReport(access_, machine(), device_, report.data(), report.size(), 2500), -1);
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - begin)
                               .count();
    EXPECT_GE(elapsedMs, 2500);
    EXPECT_LT(elapsedMs, 6000);
    // The condition never holds, which turns the wait into a plain pause of one second.
    waitUntil(1000, [] { return false; });  // let the last stall reach the event log
    const size_t attempts = board.countEvents({"\"stall\""});
    EXPECT_GE(attempts, 20u);
    // 2500 / 15 gives 166 whole steps; with 2 to spare at the ends at most 168 attempts fit. The
    // lower limit of 20 is far below that because a loaded guest may take much longer per attempt.
    EXPECT_LE(attempts, 2500u / 15 + 2);
    // The waiting line stands between two attempts, so the last one, which gives up, has none.
    EXPECT_EQ(logCount("waiting for device"), attempts - 1);
}

TEST_F(DeviceTest, BoardVanishingMidWriteFailsTheWriteAndTheOnlineTest) {
    SimBoard board;
    startBoard(&board, "gone", {"--model", "29", "--fault", "vanish 2"});
    device_ = openWithin(NODE_WAIT_MS);
    ASSERT_NE(device_, nullptr);
    // Two blocks in sequence, at 0 and 1024: the fault lets the first one through and takes the
    // board away at the second.
    const auto first = armBlockReport(0);
    const auto second = armBlockReport(1024);
    EXPECT_EQ(hidWriteReport(access_, machine(), device_, first.data(), first.size(), 2500), 0);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(hidWriteReport(access_, machine(), device_, second.data(), second.size(), 2500), -1);
    // Wide enough for the 2500 ms of retries on a slow machine, yet it catches a write that hangs
    // on a board that is gone.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(8));
    EXPECT_TRUE(board.waitForEvent({"\"detach\"", "vanish"}, 2000));
    EXPECT_EQ(hidIsOnline(access_, machine(), device_), -1);
}

TEST_F(DeviceTest, OnlineTestNoticesTheBoardLeaving) {
    SimBoard board;
    startBoard(&board, "on", {"--model", "32"});
    device_ = openWithin(NODE_WAIT_MS);
    ASSERT_NE(device_, nullptr);
    EXPECT_EQ(hidIsOnline(access_, machine(), device_), 0);
    ASSERT_EQ(board.control("unplug").rfind("ok", 0), 0u);
    // The kernel needs a moment to notice the unplugging, so the first -1 is awaited; the check
    // after it shows that the answer does not change back.
    EXPECT_TRUE(waitUntil(5000, [&] { return hidIsOnline(access_, machine(), device_) == -1; }));
    EXPECT_EQ(hidIsOnline(access_, machine(), device_), -1) << "gone stays gone";
}

// First fruitless search in full, later ones silent; the online line once; after the board
// has gone, the next search in full again.
TEST_F(DeviceTest, QuietFlagKeepsPollingFromRepeatingLines) {
    SimBoard other, boot;
    // A running board under product 0x0482 is looked at but is no bootloader, so a search that
    // logs in full leaves exactly one line with these ids.
    startBoard(&other, "q0", {"--model", "25", "--start", "program", "--program", "0x0482"});
    const std::string otherLine = "vid:16C0 pid:0482";

    EXPECT_EQ(hidOpen(access_, machine()), nullptr);
    EXPECT_EQ(logCount(otherLine), 1u);
    EXPECT_EQ(hidOpen(access_, machine()), nullptr);
    EXPECT_EQ(hidOpen(access_, machine()), nullptr);
    EXPECT_EQ(logCount(otherLine), 1u);

    startBoard(&boot, "q1", {"--model", "31"});
    device_ = openWithin(NODE_WAIT_MS);
    ASSERT_NE(device_, nullptr);
    EXPECT_EQ(hidIsOnline(access_, machine(), device_), 0);
    EXPECT_EQ(hidIsOnline(access_, machine(), device_), 0);
    // Two online tests, one line: the second success is silent.
    EXPECT_EQ(logCount("still online"), 1u);

    boot.control("unplug");
    ASSERT_TRUE(waitUntil(5000, [&] { return hidIsOnline(access_, machine(), device_) == -1; }));
    hidClose(device_);
    device_ = nullptr;
    // Counted afresh, so that the check below sees only what the next search adds, whatever was
    // logged while the bootloader was being opened.
    const size_t before = logCount(otherLine);
    EXPECT_EQ(hidOpen(access_, machine()), nullptr);
    EXPECT_EQ(logCount(otherLine), before + 1);
    EXPECT_EQ(hidOpen(access_, machine()), nullptr);
    EXPECT_EQ(logCount(otherLine), before + 1);
}

TEST_F(DeviceTest, SerialPortTakes134BaudAndTheBoardReboots) {
    SimBoard board;
    std::string error;
    ASSERT_TRUE(board.start("ser", {"--model", "27", "--start", "program"}, &error)) << error;
    const std::string tty = board.waitForTty(NODE_WAIT_MS);
    ASSERT_FALSE(tty.empty());
    const auto ports = platform::findSerialPorts(0x16C0, {0x0483, 0x0487});
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].nodePath, tty);

    platform::PortOps& table = *platform::linuxDevices().ports;
    platform::SerialSettings found;
    DeviceHandle port = table.openSerialExclusive(tty, &found);
    ASSERT_TRUE(port.isOpen()) << std::strerror(errno);
    EXPECT_TRUE(table.setSerialBaudRate(port.fd(), 134));
    table.restoreSerialSettings(port.fd(), found);  // the board may already be gone
    port.close();
    EXPECT_TRUE(board.waitForEvent({"\"line_coding\"", "\"baud\":134"}, 3000));
    EXPECT_TRUE(board.waitForEvent({"\"reboot_request\"", "serial"}, 3000));
    EXPECT_FALSE(board.waitForHidraw(NODE_WAIT_MS).empty()) << "back as a bootloader";
}

// A serial monitor holding the port: no request may reach the board through it.
TEST_F(DeviceTest, PortHeldExclusivelyByAnotherProcessIsSkipped) {
    SimBoard board;
    std::string error;
    ASSERT_TRUE(board.start("held", {"--model", "27", "--start", "program"}, &error)) << error;
    const std::string tty = board.waitForTty(NODE_WAIT_MS);
    ASSERT_FALSE(tty.empty());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY);
        char ok = (fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0) ? 1 : 0;
        ssize_t unused = ::write(ready[1], &ok, 1);
        (void)unused;
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);

    platform::SerialSettings found;
    EXPECT_FALSE(platform::linuxDevices().ports->openSerialExclusive(tty, &found).isOpen());
    EXPECT_EQ(errno, EBUSY);
    ::kill(holder, SIGTERM);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(board.countEvents({"\"baud\":134"}), 0u);
}

TEST_F(DeviceTest, FeatureReportReachesTheStreamInterface) {
    SimBoard board;
    startBoard(&board, "feat", {"--model", "30", "--start", "program", "--program", "0x0486"});
    const std::string node = board.waitForHidraw(NODE_WAIT_MS);
    int fd = -1;
    ASSERT_TRUE(waitUntil(3000, [&] { return (fd = platform::openHidNode(node, false)) >= 0; }));
    // Byte 0 is the report number, 0 for a device without numbered reports, and the four code
    // bytes follow. That is why the board's event shows a length of 5.
    const uint8_t report[5] = {0, HID_REBOOT_CODE[0], HID_REBOOT_CODE[1], HID_REBOOT_CODE[2],
                               HID_REBOOT_CODE[3]};
    EXPECT_EQ(platform::sendHidFeatureReport(fd, report, sizeof report), 0);
    platform::closeHidNode(fd);
    char hex[16];
    // Four bytes make eight hex digits and a terminator, which fit in 16.
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", HID_REBOOT_CODE[0], HID_REBOOT_CODE[1],
                  HID_REBOOT_CODE[2], HID_REBOOT_CODE[3]);
    EXPECT_TRUE(board.waitForEvent({"\"feature\"", hex, "\"length\":5"}, 3000));
    EXPECT_TRUE(board.waitForEvent({"\"reboot_request\"", "hid"}, 3000));
}

TEST_F(DeviceTest, StreamInterfaceReadsAndWritesWithoutBlocking) {
    SimBoard board;
    startBoard(&board, "strm", {"--model", "30", "--start", "program", "--program", "0x0482"});
    const std::string node = board.waitForHidraw(NODE_WAIT_MS);
    int fd = -1;
    ASSERT_TRUE(waitUntil(3000, [&] { return (fd = platform::openHidNode(node, true)) >= 0; }));
    uint8_t buffer[256];
    // Nothing has been sent yet, so a non-blocking read fails at once with EAGAIN instead of
    // waiting.
    EXPECT_EQ(platform::readHidReport(fd, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EAGAIN);
    // 33 bytes are the report number and 32 data bytes. hidraw counts the number in a write but
    // leaves it out of a read when reports are unnumbered, so the echo has 32 bytes and "hello"
    // moves from offset 1 to 0.
    std::vector<uint8_t> out(33, 0);
    std::memcpy(out.data() + 1, "hello", 5);
    EXPECT_EQ(platform::writeHidReport(fd, out.data(), out.size()), 33);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 3000), 1) << "the board echoes the stream";
    EXPECT_EQ(platform::readHidReport(fd, buffer, sizeof buffer), 32);
    EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);
    EXPECT_TRUE(platform::hidNodePresent(fd));
    board.control("unplug");
    // The descriptor stays open across the unplugging, so its loss is noticed on the descriptor
    // and not by looking for the path.
    EXPECT_TRUE(waitUntil(5000, [&] { return !platform::hidNodePresent(fd); }));
    platform::closeHidNode(fd);
}

TEST_F(DeviceTest, HotplugDescriptorFiresOnAttachAndDetach) {
    platform::HotplugMonitor monitor;
    // Opened before the board is plugged in, since the monitor reports only events that come after
    // its opening.
    ASSERT_TRUE(monitor.open());
    SimBoard board;
    std::string error;
    ASSERT_TRUE(board.start("hp", {"--model", "28", "--start", "unplugged"}, &error)) << error;

    ASSERT_EQ(board.control("plug").rfind("ok", 0), 0u);
    EXPECT_FALSE(devicetest::waitForHotplug(monitor, true, 10000).empty());
    ASSERT_EQ(board.control("unplug").rfind("ok", 0), 0u);
    EXPECT_FALSE(devicetest::waitForHotplug(monitor, false, 10000).empty());
}

TEST_F(DeviceTest, DiskOfA0484BoardIsFoundAndEjected) {
    SimBoard board;
    startBoard(&board, "disk", {"--model", "26", "--start", "program", "--program", "0x0484"});
    const std::string disk = board.waitForDisk(NODE_WAIT_MS);
    ASSERT_FALSE(disk.empty());
    // The disk search goes by product id as well: the same vendor with 0x0482 must not return this
    // board's disk.
    EXPECT_TRUE(platform::findUsbDisks(0x16C0, 0x0482).empty());
    const auto disks = platform::findUsbDisks(0x16C0, 0x0484);
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].devicePath, disk);
    std::string reason;
    EXPECT_EQ(platform::ejectUsbDisk(disks[0], &reason), 0) << reason;
    EXPECT_TRUE(board.waitForEvent({"\"disk_ejected\""}, 5000));
    // The board's HID interface stays for the reboot request that follows.
    EXPECT_FALSE(board.waitForHidraw(1000).empty());
}

// Without a udev rule the bootloader's node is root's alone. An unprivileged user gets one
// line naming the node, not one per poll, and one more when the board comes again.
TEST_F(DeviceTest, PermissionTroubleIsReportedOncePerAppearance) {
    SimBoard board;
    startBoard(&board, "perm", {"--model", "27"});
    const std::string node = board.waitForHidraw(NODE_WAIT_MS);
    // Leaves the node to its owner, root, whatever rule the guest may have applied when it
    // appeared.
    ASSERT_EQ(::chmod(node.c_str(), 0600), 0);

    // One pipe for each direction. The child reports its first result, waits until the parent has
    // replugged the board, and then reports the second.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    // The searches need a process without root rights, while the parent has to keep them for the
    // simulator and for chmod. The child leaves with _exit, so the fixture's teardown does not run
    // in it.
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user id has been given up, the process may no longer
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        HidAccess access;
        std::vector<std::string> lines;
        // After the fork the child has its own copy of the binding, so this replaces the fixture's
        // collector in the child alone.
        bindLog([&](const std::string& line) {
            if (line.find("udev") != std::string::npos)
                lines.push_back(line);
        });
        bool opened = false;
        // Five searches stand for polling. The |= has no short circuit, so hidOpen really runs in
        // each round.
        for (int i = 0; i < 5; ++i)
            opened |= hidOpen(access, machine()) != nullptr;
        const bool once = lines.size() == 1 && lines[0].find(node) != std::string::npos &&
                          access.deniedNode == node;
        char step = once && !opened ? 'y' : 'n';
        ssize_t unused = ::write(toParent[1], &step, 1);
        if (::read(toChild[0], &step, 1) != 1) {  // the board has come again
            ::_exit(3);
        }
        lines.clear();
        // Up to 200 searches with 20 ms between them, about 4 seconds, until the first new line
        // appears. The five searches after that must add none.
        for (int i = 0; i < 200 && lines.empty(); ++i) {
            hidOpen(access, machine());
            ::usleep(20000);
        }
        for (int i = 0; i < 5; ++i)
            hidOpen(access, machine());
        step = lines.size() == 1 ? 'y' : 'n';
        unused = ::write(toParent[1], &step, 1);
        (void)unused;
        ::_exit(0);
    }
    char step = 0;
    ASSERT_EQ(::read(toParent[0], &step, 1), 1);
    EXPECT_EQ(step, 'y') << "one line naming " << node << " for the first appearance";

    board.control("unplug");
    EXPECT_TRUE(waitUntil(5000, [&] { return devicetest::nodeGone(node); }));
    board.control("plug");
    const std::string again = board.waitForHidraw(NODE_WAIT_MS);
    ASSERT_FALSE(again.empty());
    ::chmod(again.c_str(), 0600);
    // The value of the byte does not matter; its arrival tells the child that the new node is
    // there with its rights set.
    ssize_t unused = ::write(toChild[1], &step, 1);
    (void)unused;
    ASSERT_EQ(::read(toParent[0], &step, 1), 1);
    EXPECT_EQ(step, 'y') << "one more line for the second appearance";
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code 2 stands for a child that could not drop its rights and 3 for one that got no
    // second signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);
}

}  // namespace
}  // namespace kolbix
