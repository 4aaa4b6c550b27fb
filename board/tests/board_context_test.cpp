/*
 * Checks where the current code size comes from and which blocks a flash pass hands out, using a
 * fixture whose settings count writes and flushes. The size tests follow a value from the board
 * into the settings and back through a second context. The pass tests mark bytes as present in an
 * image and compare the whole sequence of blocks, including the start of the following pass.
 */
#include "board/board_context.h"

#include <gtest/gtest.h>

#include <vector>

#include "board_test_support.h"

namespace kolbix {
namespace {

using fixtures::BoardFixture;
using fixtures::imageWithBytesAt;

TEST(CurrentCodeSize, WithoutABoardFallsBackToTheSettingThenToTheDefault) {
    struct Case {
        const char* stored;  // nullptr: no setting
        int32_t expected;
        bool writesBack;
    };
    // A stored 0 is read but fails the test for a positive size, while -7 and 4294967296 are
    // turned down as out of range. Each unusable value is replaced by the default in the settings.
    const Case cases[] = {
        {nullptr, 64512, true}, {"32256", 32256, false}, {"0", 64512, true},
        {"-7", 64512, true},    {"banana", 64512, true}, {"4294967296", 64512, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        BoardFixture board;
        if (c.stored) {
            board.settings.values[CODE_SIZE_KEY] = c.stored;
        }
        EXPECT_EQ(currentCodeSize(board.context), c.expected);
        // The second call must answer from the cache, which the counts below confirm by staying at
        // one write or none.
        EXPECT_EQ(currentCodeSize(board.context), c.expected);
        EXPECT_EQ(board.settings.writeCount, c.writesBack ? 1 : 0);
        EXPECT_EQ(board.settings.flushCount, c.writesBack ? 1 : 0);
        if (c.writesBack) {
            EXPECT_EQ(board.settings.values[CODE_SIZE_KEY], "64512");
        }
    }
}

TEST(CurrentCodeSize, ABoardSeenIsRememberedAfterItGoesAndAcrossARestart) {
    BoardFixture board(25);
    EXPECT_EQ(currentCodeSize(board.context), 15872);
    EXPECT_EQ(currentCodeSize(board.context), 15872);
    EXPECT_EQ(board.settings.values[CODE_SIZE_KEY], "15872");
    EXPECT_EQ(board.settings.writeCount, 1);
    EXPECT_EQ(board.settings.flushCount, 1);

    board.openDevice = nullptr;
    EXPECT_EQ(currentCodeSize(board.context), 15872);

    // A new context on the same settings stands for a restart: its cache is empty and no board is
    // open, so 15872 can only come from the store.
    BoardContext restarted{board.settings, *board.image, board.openDevice};
    EXPECT_EQ(currentCodeSize(restarted), 15872);
    EXPECT_EQ(board.settings.writeCount, 1);

    HidDevice other;
    other.model = 30;
    // The context holds a reference to this pointer, so the restarted one sees the new board at
    // once.
    board.openDevice = &other;
    EXPECT_EQ(currentCodeSize(restarted), 262144);
    EXPECT_EQ(board.settings.values[CODE_SIZE_KEY], "262144");
    EXPECT_EQ(board.settings.flushCount, 2);
}

TEST(CurrentCodeSize, ReadsTheSettingsOnlyOncePerRun) {
    BoardFixture board;
    board.settings.values[CODE_SIZE_KEY] = "32256";
    EXPECT_EQ(currentCodeSize(board.context), 32256);
    board.settings.values[CODE_SIZE_KEY] = "15872";  // changed behind the loader's back
    EXPECT_EQ(currentCodeSize(board.context), 32256);
}

// Runs a pass to its end (and one call further, which starts the next pass).
std::vector<int32_t> flashPass(BoardContext& context) {
    std::vector<int32_t> blocks;
    // The largest chip has 512 blocks, so the limit only cuts off a pass that never returns -1.
    for (int guard = 0; guard < 1000; ++guard) {
        blocks.push_back(nextFlashBlock(context));
        if (blocks.back() < 0) {
            break;
        }
    }
    // Shows that the -1 reset the cursor and the next pass begins from the first block again.
    blocks.push_back(nextFlashBlock(context));
    return blocks;
}

TEST(FlashPass, WritesExactlyTheBlocksWithDataAndAtLeastOne) {
    struct Case {
        const char* what;
        BoardModel model;
        std::vector<int> addresses;
        std::vector<int32_t> sequence;  // the pass, -1, then the first block of the next pass
        int32_t count;
    };
    // Block numbers are address / block size: 0x1C00 is 7168, and 7168 / 1024 = 7. On model 27 the
    // chip ends at 32256 (0x7E00), so 0x7DFF falls in the last block, 251, and 0x7E00 is ignored.
    const Case cases[] = {
        {"empty image", 26, {}, {0, -1, 0}, 1},
        {"one byte in block 3", 26, {0x0300}, {3, -1, 3}, 1},
        {"blocks 0, 1 and 7", 29, {0x0000, 0x07FF, 0x1C00}, {0, 1, 7, -1, 0}, 3},
        {"first and last byte of a block", 25, {0x0080, 0x00FF}, {1, -1, 1}, 1},
        {"only beyond the code size", 27, {0xFC00}, {0, -1, 0}, 1},
        {"last block of the chip", 27, {0x7DFF, 0x7E00}, {251, -1, 251}, 1},
        {"end of the image on the largest chip", 31, {0x3FFFF}, {255, -1, 255}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto image = fixtures::emptyImage();
        for (int address : c.addresses) {
            image->present[address] = 1;
        }
        BoardFixture board(c.model, std::move(image));
        // Counting leaves the cursor alone, so the pass after it still starts from the beginning.
        EXPECT_EQ(flashBlockCount(board.context), c.count);
        EXPECT_EQ(flashPass(board.context), c.sequence);
    }
}

TEST(FlashPass, BlocksPastTheEndOfTheImageNeverHoldData) {
    BoardFixture board(31, imageWithBytesAt({0x3FFFF}));
    EXPECT_TRUE(blockHasData(board.context, 255));
    // This chip has blocks 0 to 511, but those from 256 on start past the image. 512 is one past
    // the chip and -1 is below it.
    for (int32_t block : {256, 300, 511, 512, -1}) {
        EXPECT_FALSE(blockHasData(board.context, block)) << block;
    }
}

TEST(FlashPass, WithoutADeviceThereIsNothingToHandOut) {
    BoardFixture board;
    EXPECT_EQ(currentBlockSize(board.context), -1);
    EXPECT_EQ(nextFlashBlock(board.context), -1);
    EXPECT_EQ(board.context.blockCursor, -1);
    // The count keeps its minimum of 1 even here, although nextFlashBlock hands out nothing.
    EXPECT_EQ(flashBlockCount(board.context), 1);
    EXPECT_FALSE(blockHasData(board.context, 0));
}

}  // namespace
}  // namespace kolbix
