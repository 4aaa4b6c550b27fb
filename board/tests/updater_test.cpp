/*
 * Checks the built-in updater parts and the code that picks them and cuts them into blocks. The
 * first tests hold the parts to fixed sizes, checksums and a plausible start; the later ones
 * follow a real pass: updaterFor picks an image, nextUpdaterBlock walks the block numbers until
 * -1, and getUpdaterBytes fills a block. The expected block ranges follow from the part sizes, so
 * a part of another size changes both tables.
 */
#include "board/updater.h"

#include <gtest/gtest.h>

#include <vector>

#include "board/updater_parts.h"
#include "board_test_support.h"

namespace kolbix {
namespace {

// The common reflected CRC-32, worked out bit by bit without a table: it starts from all ones and
// is inverted at the end.
uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied just for set bits, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

uint32_t readWord(const uint8_t* bytes) {
    // Little-endian. The top byte is widened first because a value of 0x80 or more shifted by 24
    // does not fit a signed int.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
}

HidDevice deviceOf(BoardModel model, int32_t version) {
    HidDevice device;
    device.model = model;
    device.version = version;
    return device;
}

// board/updater/make_placeholders.py prints the same figures; a change here must be deliberate.
TEST(UpdaterParts, HaveTheirSizesAndChecksums) {
    struct Part {
        const char* name;
        const uint8_t* data;
        size_t size;
        size_t expectedSize;
        uint32_t expectedCrc;
    };
    const Part parts[] = {
        {"model 29 program", embedded::MODEL29_PROGRAM, embedded::MODEL29_PROGRAM_SIZE, 1040,
         0xFCC6C915},
        {"model 29 payload", embedded::MODEL29_PAYLOAD, embedded::MODEL29_PAYLOAD_SIZE, 16896,
         0xBFAFE648},
        {"model 32 program", embedded::MODEL32_PROGRAM, embedded::MODEL32_PROGRAM_SIZE, 1040,
         0xB7B3604D},
        {"model 32 payload", embedded::MODEL32_PAYLOAD, embedded::MODEL32_PAYLOAD_SIZE, 31232,
         0x61CF94AE},
    };
    for (const Part& part : parts) {
        SCOPED_TRACE(part.name);
        EXPECT_EQ(part.size, part.expectedSize);
        EXPECT_EQ(crc32(part.data, part.size), part.expectedCrc);
    }
}

TEST(UpdaterParts, ProgramsStartWithAVectorTable) {
    // A Cortex-M image opens with the initial stack pointer, followed by the address of the reset
    // handler.
    for (const uint8_t* program : {embedded::MODEL29_PROGRAM, embedded::MODEL32_PROGRAM}) {
        uint32_t stackPointer = readWord(program);
        uint32_t reset = readWord(program + 4);
        EXPECT_GE(stackPointer, 0x1FFF0000u);
        EXPECT_LE(stackPointer, 0x20010000u);
        // The ARM calling convention wants the stack aligned to 8 bytes.
        EXPECT_EQ(stackPointer % 8, 0u);
        EXPECT_EQ(reset & 1u, 1u) << "Thumb bit";
        // The program part is placed at address 0 and is 1040 bytes long, so its reset handler
        // must lie below that.
        EXPECT_LT(reset, 1040u);
    }
}

TEST(UpdaterFor, OnlyOutdatedBoardsOfTheTwoModelsGetAnUpdate) {
    struct Case {
        BoardModel model;
        int32_t version;
        const uint8_t* program;  // nullptr: no update
    };
    // 101 is the last version that gets an update and 102 the first that does not. Models 30, 33
    // and 26 are old enough at 100 and are turned down for their model alone.
    const Case cases[] = {
        {29, 101, embedded::MODEL29_PROGRAM},
        {29, 0, embedded::MODEL29_PROGRAM},
        {29, 102, nullptr},
        {32, 101, embedded::MODEL32_PROGRAM},
        {32, 150, nullptr},
        {30, 100, nullptr},
        {33, 100, nullptr},
        {26, 100, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << c.model << " version " << c.version);
        HidDevice device = deviceOf(c.model, c.version);
        const UpdaterImage* updater = updaterFor(&device);
        if (!c.program) {
            EXPECT_EQ(updater, nullptr);
            continue;
        }
        ASSERT_NE(updater, nullptr);
        EXPECT_EQ(updater->program, c.program);
        EXPECT_EQ(updater->expectedVersion, 102);
    }
    EXPECT_EQ(updaterFor(nullptr), nullptr);
}

// Runs one pass to its end. It covers the whole updater only when context.blockCursor starts at
// -1; otherwise it goes on after that block.
std::vector<int32_t> updaterPass(BoardContext& context, const UpdaterImage& updater) {
    std::vector<int32_t> blocks;
    for (int32_t block = nextUpdaterBlock(context, updater); block >= 0;
         block = nextUpdaterBlock(context, updater)) {
        blocks.push_back(block);
    }
    return blocks;
}

// Both ends are included: range(7, 23) holds 17 blocks.
std::vector<int32_t> range(int32_t first, int32_t last) {
    std::vector<int32_t> blocks;
    for (int32_t k = first; k <= last; ++k) {
        blocks.push_back(k);
    }
    return blocks;
}

std::vector<int32_t> joined(std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(UpdaterPass, WritesBothPartsAndSkipsTheGapBetweenThem) {
    struct Case {
        BoardModel model;
        std::vector<int32_t> blocks;
    };
    // Model 29 has 1024-byte blocks: 1040 program bytes take blocks 0 and 1, the payload starts at
    // 7168 / 1024 = 7 and its 16896 bytes take 17 blocks. Model 32 has 512-byte blocks: the
    // program takes three, the payload starts at 7168 / 512 = 14 and its 31232 bytes take 61.
    const Case cases[] = {
        {29, joined(range(0, 1), range(7, 23))},   // 19 reports
        {32, joined(range(0, 2), range(14, 74))},  // 64 reports
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        fixtures::BoardFixture board(c.model);
        board.device.version = 101;
        const UpdaterImage* updater = updaterFor(&board.device);
        ASSERT_NE(updater, nullptr);
        EXPECT_EQ(updaterPass(board.context, *updater), c.blocks);
        EXPECT_EQ(board.context.blockCursor, -1);
        // The flash pass that follows starts from the beginning.
        EXPECT_EQ(nextFlashBlock(board.context), 0);
    }
}

TEST(UpdaterBytes, FillEverythingOutsideThePartsWithFF) {
    HidDevice device = deviceOf(29, 101);
    const UpdaterImage& updater = *updaterFor(&device);
    std::vector<uint8_t> block(1024);

    // Block 1 covers 1024 to 2047 and the program ends at 1040, so the other 1008 bytes must be
    // filler.
    getUpdaterBytes(updater, 1024, 1024, block.data());  // the program's last 16 bytes
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 16, updater.program + 1024));
    EXPECT_TRUE(std::all_of(block.begin() + 16, block.end(), [](uint8_t b) { return b == 0xFF; }));

    // Block 23 is the payload's 17th. The 16 before it hold 16384 of the 16896 bytes, which leaves
    // 512.
    getUpdaterBytes(updater, 23 * 1024, 1024, block.data());  // the payload's tail
    int32_t tail = updater.payloadSize - 16 * 1024;
    EXPECT_EQ(tail, 512);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + tail,
                           updater.payload + updater.payloadSize - tail));
    EXPECT_TRUE(
        std::all_of(block.begin() + tail, block.end(), [](uint8_t b) { return b == 0xFF; }));

    // A pass skips this block, but getUpdaterBytes keeps no position and answers for any address.
    getUpdaterBytes(updater, 3 * 1024, 1024, block.data());  // between the parts
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0xFF; }));

    getUpdaterBytes(updater, 7168, 1024, block.data());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), updater.payload));
}

}  // namespace
}  // namespace kolbix
