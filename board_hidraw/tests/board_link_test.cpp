#include "board_hidraw/board_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "board/protocol_codes.h"
#include "board/testing/write_reports.h"
#include "fake_bootloaders.h"

namespace kolbix {
namespace {

using fixtures::FakeHid;
using fixtures::LogCollector;
using testing::buildCommandReport;
using testing::buildWriteReport;

// A board of `model` open on the fake, every report it is sent kept.
struct LinkedBoard {
    explicit LinkedBoard(BoardModel model) {
        // The callback captures this, so a LinkedBoard has to stay where it was built. It returns
        // the full length, which the write loop counts as taken.
        hid.onWrite = [this](int, const uint8_t* report, size_t length) {
            sent.emplace_back(report, report + length);
            return static_cast<ssize_t>(length);
        };
        device.model = model;
        device.handle = DeviceHandle(devices.hid, 10);
    }
    FakeHid hid;
    // Initialised from hid, which therefore has to be declared first.
    platform::Devices devices = hid.devices();
    HidAccess access;
    HidDevice device;
    std::vector<std::vector<uint8_t>> sent;
};

// Bytes run 1, 2, ... 255, 0, 1, so a block shifted by one byte in the report compares unequal.
std::vector<uint8_t> countingBlock(size_t size) {
    std::vector<uint8_t> block(size);
    std::iota(block.begin(), block.end(), uint8_t{1});
    return block;
}

TEST(BoardLink, SendsExactlyTheReportsTheLayoutBuilds) {
    for (BoardModel model : {25u, 28u, 30u, 32u}) {
        SCOPED_TRACE(model);
        LinkedBoard board(model);
        BoardLink link(board.devices, board.access, &board.device);
        const size_t blockSize = static_cast<size_t>(findBoardModel(model)->blockSize);
        const std::vector<uint8_t> block = countingBlock(blockSize);
        EXPECT_EQ(link.writeBlock(0x0200, block), 0);
        EXPECT_EQ(link.writeBlock(0x0400, block), 0);
        EXPECT_EQ(link.sendCommand(REBOOT_ADDRESS), 0);
        ASSERT_EQ(board.sent.size(), 3u);
        EXPECT_EQ(board.sent[0], buildWriteReport(model, 0x0200, block.data())->bytes);
        EXPECT_EQ(board.sent[1], buildWriteReport(model, 0x0400, block.data())->bytes);
        EXPECT_EQ(board.sent[2], buildCommandReport(model, REBOOT_ADDRESS)->bytes);
    }
}

TEST(BoardLink, RefusesABlockOfAnyOtherLengthWithoutWriting) {
    LinkedBoard board(26);  // 256-byte blocks
    BoardLink link(board.devices, board.access, &board.device);
    const std::vector<uint8_t> longer = countingBlock(257);
    // The buffer holds 257 bytes, so even the overlong span points at real memory. The last span
    // has the right length but no data.
    for (ByteSpan wrong : {ByteSpan(longer.data(), 255), ByteSpan(longer.data(), 257),
                           ByteSpan(longer.data(), 0), ByteSpan(nullptr, 256)}) {
        EXPECT_EQ(link.writeBlock(0, wrong), -1) << wrong.size;
    }
    EXPECT_TRUE(board.sent.empty());

    LinkedBoard unknown(24);
    BoardLink unknownLink(unknown.devices, unknown.access, &unknown.device);
    EXPECT_EQ(unknownLink.writeBlock(0, countingBlock(256)), -1);
    EXPECT_EQ(unknownLink.sendCommand(REBOOT_ADDRESS), -1);
    // Shares the fake of the first board, so a stray write would show up in board.sent.
    BoardLink none(board.devices, board.access, nullptr);
    EXPECT_EQ(none.writeBlock(0, countingBlock(256)), -1);
    EXPECT_EQ(none.sendCommand(REBOOT_ADDRESS), -1);
    EXPECT_TRUE(unknown.sent.empty());
    EXPECT_TRUE(board.sent.empty());
}

TEST(BoardLink, AReportTheBoardDoesNotTakeIsLoggedWithTheNodeAndTheReason) {
    struct Case {
        const char* what;
        ssize_t written;
        int error;
        std::string reason;
    };
    const Case cases[] = {
        {"stalled", -1, EPIPE, std::strerror(EPIPE)},
        {"unplugged", -1, ENODEV, std::strerror(ENODEV)},
        {"taken in part", 40, 0, "the node took only part of the report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCollector log;
        LinkedBoard board(25);  // no retry time: one attempt
        board.device.nodePath = "/dev/hidraw7";
        board.hid.onWrite = [&c](int, const uint8_t*, size_t) {
            errno = c.error;
            return c.written;
        };
        BoardLink link(board.devices, board.access, &board.device);
        EXPECT_EQ(link.writeBlock(0, countingBlock(128)), -1);
        EXPECT_EQ(link.sendCommand(REBOOT_ADDRESS), -1);
        const std::string line = std::string(kolbix::platform::hidLogTag()) +
                                 "write to /dev/hidraw7 failed: " + c.reason;
        EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), line), 2)
            << "one for each report, quiet or not";
    }
}

}  // namespace
}  // namespace kolbix
