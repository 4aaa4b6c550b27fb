#include "board/write_report.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "board/board_catalogue.h"
#include "board/protocol_codes.h"
#include "board/testing/write_reports.h"
#include "board_test_support.h"

namespace kolbix {
namespace {

using testing::buildCommandReport;
using testing::buildWriteReport;
using testing::WriteReport;

// Counting from 1 makes the first payload byte differ from the zeros that end a header, so a block
// placed one byte off is noticed. The value wraps to 0 at index 255.
std::vector<uint8_t> countingBlock(size_t size) {
    std::vector<uint8_t> block(size);
    std::iota(block.begin(), block.end(), uint8_t{1});
    return block;
}

struct ReportCase {
    BoardModel model;
    uint32_t address;
    // Everything before the block, with the report id at index 0.
    std::vector<uint8_t> header;
    size_t length;
    int retryMs;
};

void expectReport(const ReportCase& c, const std::optional<WriteReport>& report,
                  const std::vector<uint8_t>& block) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // case.
    ASSERT_TRUE(report.has_value());
    // Must hold before the slices below, which count back from the end of the report by the
    // block's size.
    ASSERT_EQ(report->bytes.size(), c.length);
    EXPECT_EQ(report->retryMs, c.retryMs);
    std::vector<uint8_t> header(report->bytes.begin(),
                                report->bytes.begin() + (report->bytes.size() - block.size()));
    EXPECT_EQ(header, c.header);
    std::vector<uint8_t> payload(report->bytes.end() - block.size(), report->bytes.end());
    EXPECT_EQ(payload, block);
}

// The address bytes go in from index 1, after the report id; the bytes behind them stay zero.
std::vector<uint8_t> armHeader(const std::vector<uint8_t>& addressBytes) {
    std::vector<uint8_t> header(ARM_HEADER_SIZE, 0);
    for (size_t i = 0; i < addressBytes.size(); ++i) {
        header[1 + i] = addressBytes[i];
    }
    return header;
}

TEST(WriteReport, LaysOutAddressAndBlockInTheFormatOfEachModel) {
    // The length is header plus block: 3 + 128 = 131 for model 25, 65 + 512 = 577 for model 32.
    // Addresses go low byte first. Model 28 drops the lowest byte: 0x1FB00 does not fit 16 bits,
    // so 0x01FB is sent, as FB 01. Model 26 has 256-byte blocks as well, but sends 0x0300
    // unshifted.
    const ReportCase cases[] = {
        {25, 0x3D80, {0x00, 0x80, 0x3D}, 131, 0},
        {26, 0x0300, {0x00, 0x00, 0x03}, 259, 0},
        {27, 0x7D80, {0x00, 0x80, 0x7D}, 131, 0},
        {28, 0x1FB00, {0x00, 0xFB, 0x01}, 259, 0},
        {29, 0x1FC00, armHeader({0x00, 0xFC, 0x01, 0x00}), 1089, 2500},
        {30, 0x3F800, armHeader({0x00, 0xF8, 0x03, 0x00}), 1089, 2500},
        {31, 0x7FC00, armHeader({0x00, 0xFC, 0x07, 0x00}), 1089, 2500},
        {32, 0xF600, armHeader({0x00, 0xF6, 0x00, 0x00}), 577, 2500},
        {33, 0x12345678, armHeader({0x78, 0x56, 0x34, 0x12}), 1089, 2500},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.model);
        HidDevice device;
        device.model = c.model;
        std::vector<uint8_t> block = countingBlock(boardBlockSize(&device));
        expectReport(c, buildWriteReport(c.model, c.address, block.data()), block);
    }
}

TEST(WriteReport, CommandsCarryTheirCodeAndAZeroBlock) {
    // The reboot code gives FF FF on all three AVR boards here, even on model 28, where it is
    // shifted down by 8 bits first. ARM boards get its full 32 bits, so the fourth byte is 00.
    const ReportCase cases[] = {
        {25, REBOOT_ADDRESS, {0x00, 0xFF, 0xFF}, 131, 0},
        {26, REBOOT_ADDRESS, {0x00, 0xFF, 0xFF}, 259, 0},
        {28, REBOOT_ADDRESS, {0x00, 0xFF, 0xFF}, 259, 0},
        {29, REBOOT_ADDRESS, armHeader({0xFF, 0xFF, 0xFF, 0x00}), 1089, 2500},
        {32, REBOOT_ADDRESS, armHeader({0xFF, 0xFF, 0xFF, 0x00}), 577, 2500},
        {29, UPDATER_START_CODE, armHeader({0x02, 0xB0, 0xDE, 0xC0}), 1089, 2500},
        {32, UPDATER_START_CODE, armHeader({0x02, 0xB0, 0xDE, 0xC0}), 577, 2500},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.model);
        HidDevice device;
        device.model = c.model;
        std::vector<uint8_t> zeros(boardBlockSize(&device), 0);
        expectReport(c, buildCommandReport(c.model, c.address), zeros);
    }
}

TEST(WriteReport, AnUnknownModelHasNoReport) {
    // 24 and 34 lie just outside the models in the table above.
    uint8_t block[1024] = {};
    EXPECT_FALSE(buildWriteReport(24, 0, block).has_value());
    EXPECT_FALSE(buildWriteReport(34, 0, block).has_value());
    EXPECT_FALSE(buildCommandReport(0, REBOOT_ADDRESS).has_value());
}

// One byte at 0x0900 on a model-32 board: block 4 alone, the byte at offset 256, 0xFF elsewhere.
TEST(WriteReport, AFlashPassSendsTheImageBytesPaddedWithFF) {
    fixtures::BoardFixture board(32, fixtures::imageWithBytesAt({0x0900}, 0x42));
    // 0x0900 is 2304, and 2304 / 512 gives block 4 with 256 left over.
    int32_t block = nextFlashBlock(board.context);
    ASSERT_EQ(block, 4);
    // The other blocks hold no image bytes, so the pass ends after this one.
    EXPECT_EQ(nextFlashBlock(board.context), -1);

    int32_t blockSize = currentBlockSize(board.context);
    std::vector<uint8_t> bytes(blockSize);
    getImageBytes(*board.image, block * blockSize, blockSize, bytes.data());
    auto report = buildWriteReport(32, block * blockSize, bytes.data());
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(report->bytes.size(), 577u);
    // Block 4 starts at 4 * 512 = 2048, or 0x0800, sent low byte first.
    EXPECT_EQ(report->bytes[1], 0x00);
    EXPECT_EQ(report->bytes[2], 0x08);
    for (int i = 0; i < blockSize; ++i) {
        EXPECT_EQ(report->bytes[ARM_HEADER_SIZE + i], i == 256 ? 0x42 : 0xFF) << i;
    }
}

}  // namespace
}  // namespace kolbix
