/*
 * Checks the model table and the lookups by code size against values written out again here, so a
 * changed row fails unless both places change. The first test goes from model to sizes to format
 * and name; the others cover models outside the table, sizes without a name and the limits between
 * report formats.
 */
#include "board/board_catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace kolbix {
namespace {

struct ModelRow {
    BoardModel model;
    int32_t codeSize;
    int32_t blockSize;
    ReportFormat format;
    const char* name;
};

TEST(BoardCatalogue, EveryModelHasItsSizesFormatAndName) {
    const ModelRow rows[] = {
        {25, 15872, 128, ReportFormat::FORMAT_AVR, "Kolbix Wisp (AT90USB162)"},
        {26, 64512, 256, ReportFormat::FORMAT_AVR, "Kolbix Grove (AT90USB646)"},
        {27, 32256, 128, ReportFormat::FORMAT_AVR, "Kolbix Fjord (ATMEGA32U4)"},
        {28, 130048, 256, ReportFormat::FORMAT_AVR_PAGED, "Kolbix Ridge (AT90USB1286)"},
        {29, 131072, 1024, ReportFormat::FORMAT_ARM, "Kolbix Spire (MK20DX128)"},
        {30, 262144, 1024, ReportFormat::FORMAT_ARM, "Kolbix Summit (MK20DX256)"},
        {31, 524288, 1024, ReportFormat::FORMAT_ARM, "Unknown board"},
        {32, 63488, 512, ReportFormat::FORMAT_ARM, "Kolbix Pebble (MKL26Z64)"},
        {33, 262144, 1024, ReportFormat::FORMAT_ARM, "Kolbix Summit (MK20DX256)"},
    };
    for (const ModelRow& row : rows) {
        SCOPED_TRACE(row.model);
        // The lookups read nothing but the model, so a device that was never opened will do.
        HidDevice device;
        device.model = row.model;
        EXPECT_EQ(boardCodeSize(&device), row.codeSize);
        EXPECT_EQ(boardBlockSize(&device), row.blockSize);
        EXPECT_EQ(reportFormatFor(row.codeSize), row.format);
        EXPECT_STREQ(boardName(boardCodeSize(&device)), row.name);
    }
}

TEST(BoardCatalogue, NoDeviceOrAModelOutsideTheTableHasNoSizes) {
    EXPECT_EQ(boardCodeSize(nullptr), -1);
    EXPECT_EQ(boardBlockSize(nullptr), -1);
    // 24 and 34 lie just outside the range, and 0 is the model a new HidDevice starts with.
    for (BoardModel model : {0u, 24u, 34u, 0xFFFFFFFFu}) {
        HidDevice device;
        device.model = model;
        EXPECT_EQ(boardCodeSize(&device), -1) << model;
        EXPECT_EQ(boardBlockSize(&device), -1) << model;
    }
}

TEST(BoardCatalogue, CodeSizesWithoutANameAreUnknownBoards) {
    // 64511 is one below a listed size and shows that only exact matches count. -1 is what
    // boardCodeSize gives without a device, so the two calls can be chained.
    for (int32_t codeSize : {524288, 1000, 0, -1, 64511}) {
        EXPECT_STREQ(boardName(codeSize), "Unknown board") << codeSize;
    }
}

TEST(BoardCatalogue, ReportFormatFollowsTheCodeSizeAtTheBoundaries) {
    // The two neighbours of 63488 stay AVR, since that one size is singled out rather than a
    // range. 130049 is the first size above the paged layout.
    EXPECT_EQ(reportFormatFor(63487), ReportFormat::FORMAT_AVR);
    EXPECT_EQ(reportFormatFor(63489), ReportFormat::FORMAT_AVR);
    EXPECT_EQ(reportFormatFor(65535), ReportFormat::FORMAT_AVR);
    EXPECT_EQ(reportFormatFor(65536), ReportFormat::FORMAT_AVR_PAGED);
    EXPECT_EQ(reportFormatFor(130049), ReportFormat::FORMAT_ARM);
}

}  // namespace
}  // namespace kolbix
