/*
 * Checks how an EEPROM image is cut into blocks: how many are announced, and which addresses and
 * bytes come out. Each test fills the image's buffer with a counting pattern, sets a length, takes
 * the block count and then drains the image through nextEepromWriterBlock until that returns
 * false. The write position is kept in the image, so a fresh image is made for each case.
 */
#include "board/eeprom_transfer.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "firmware/eeprom_image.h"

namespace kolbix {
namespace {

std::unique_ptr<EepromWriterImage> writerImage(int32_t length) {
    auto image = std::make_unique<EepromWriterImage>();
    // Fills the whole buffer, not just `length` bytes, so the bytes that pad the last block can be
    // compared too. The values wrap from 255 to 0.
    std::iota(std::begin(image->eepromImage), std::end(image->eepromImage), uint8_t{0});
    image->eepromImageLength = length;
    image->eepromWritePos = 0;
    return image;
}

// Blocks are appended to `blocks` without clearing it first.
std::vector<uint32_t> transfer(EepromWriterImage& image, int32_t blockSize,
                               std::vector<std::vector<uint8_t>>* blocks) {
    std::vector<uint32_t> addresses;
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    while (nextEepromWriterBlock(image, blockSize, &address, &bytes)) {
        addresses.push_back(address);
        blocks->push_back(bytes);
    }
    return addresses;
}

TEST(EepromWriterTransfer, SendsTheImageBlockByBlockFromAddressZero) {
    struct Case {
        int32_t length;
        int32_t blockSize;
        std::vector<uint32_t> addresses;
    };
    // 300 bytes in blocks of 128 need three: the last, at 256, holds 44 image bytes and 84 bytes
    // from beyond the image.
    const Case cases[] = {
        {57, 128, {0}},  // one EEPROM byte on a model-27 board
        {300, 128, {0, 128, 256}},
        {256, 256, {0}},
        {0, 128, {}},  // no image waiting
        {16384,
         1024,
         {0, 1024, 2048, 3072, 4096, 5120, 6144, 7168, 8192, 9216, 10240, 11264, 12288, 13312,
          14336, 15360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " bytes in blocks of " << c.blockSize);
        auto image = writerImage(c.length);
        EXPECT_EQ(eepromWriterBlockCount(*image, c.blockSize),
                  static_cast<int32_t>(c.addresses.size()));
        std::vector<std::vector<uint8_t>> blocks;
        EXPECT_EQ(transfer(*image, c.blockSize, &blocks), c.addresses);
        for (size_t i = 0; i < blocks.size(); ++i) {
            ASSERT_EQ(blocks[i].size(), static_cast<size_t>(c.blockSize));
            // The last block goes on with the buffer's bytes after the image's tail.
            EXPECT_TRUE(std::equal(blocks[i].begin(), blocks[i].end(),
                                   image->eepromImage + c.addresses[i]));
        }
    }
}

// 20000 bytes would need 20 blocks of 1024, but both the count and the pass stop at 16, which is
// 16384 bytes.
TEST(EepromWriterTransfer, ADamagedLengthNeverReadsPastTheBuffer) {
    auto image = writerImage(20000);
    std::vector<std::vector<uint8_t>> blocks;
    EXPECT_EQ(eepromWriterBlockCount(*image, 1024), 16);
    EXPECT_EQ(transfer(*image, 1024, &blocks).size(), 16u);
    auto negative = writerImage(-5);
    EXPECT_EQ(eepromWriterBlockCount(*negative, 128), 0);
    EXPECT_TRUE(transfer(*negative, 128, &blocks).empty());
    // Here the length is fine and the block size is not: a negative size gives no blocks.
    auto noBoard = writerImage(57);
    EXPECT_EQ(eepromWriterBlockCount(*noBoard, -1), 0);
    EXPECT_TRUE(transfer(*noBoard, -1, &blocks).empty());
}

}  // namespace
}  // namespace kolbix
