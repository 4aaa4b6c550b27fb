#include "firmware/firmware_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/hex_reader.h"
#include "firmware/tests/test_support.h"

namespace kolbix {
namespace {

// An image with its first and last 1024 bytes present (pattern values) and a present 0xFF
// byte at 0x1000; everything else absent.
std::unique_ptr<FirmwareImage> edgeImage() {
    auto image = test::newImage();
    const std::string text =
        test::hexCovering(0, 1024) + test::hexCovering(IMAGE_SIZE - 1024, 1024);
    std::string joined;
    // hexCovering ends with an end record; drop the first one so the second part is read.
    joined = text.substr(0, text.find(test::HEX_END)) + test::hexData(0x1000, {0xFF}) +
             text.substr(text.find(test::HEX_END) + 12);
    EXPECT_EQ(readHexText(*image, joined.data(), joined.size()), 2049);
    return image;
}

TEST(GetImageBytes, CopiesInsideRangesAndBlanksTheRest) {
    auto image = edgeImage();
    struct Case {
        int address, length;
        bool copied;  // false: every output byte must be 0xFF
    } cases[] = {
        {0, 1024, true},
        {IMAGE_SIZE - 1024, 1024, true},   // ends exactly at the image end
        {IMAGE_SIZE - 1023, 1024, false},  // one byte past the end blanks all
        {-1, 16, false},
        {IMAGE_SIZE, 1, false},
        {0x7FFFFFF0, 0x20, false},  // address + length overflows 32 bits
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(static_cast<size_t>(c.length), 0x00);
        getImageBytes(*image, c.address, c.length, out.data());
        for (int i = 0; i < c.length; ++i) {
            const uint8_t expected = c.copied ? test::pattern(c.address + i) : 0xFF;
            ASSERT_EQ(out[i], expected) << c.address << "+" << i;
        }
    }
}

TEST(GetImageBytes, AbsentBytesReadAsErasedFlashAndEmptyRangesWriteNothing) {
    auto image = edgeImage();
    image->data[0x2000] = 0x00;  // stale value under an absent mark must not leak
    uint8_t out[3] = {0, 0, 0};
    getImageBytes(*image, 0x1FFF, 3, out);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    getImageBytes(*image, 0x1000, 1, out);
    EXPECT_EQ(out[0], 0xFF);  // present, and really 0xFF
    uint8_t untouched = 0x5A;
    getImageBytes(*image, 0, 0, &untouched);
    getImageBytes(*image, 0, -4, &untouched);
    EXPECT_EQ(untouched, 0x5A);
}

TEST(ImageHasData, AnswersOnlyForRangesInsideTheImage) {
    auto image = edgeImage();
    struct Case {
        int first, last;
        bool expected;
    } cases[] = {
        {0, 0, true},
        {1024, 0x0FFF, false},
        {1024, 0x1000, true},  // a present 0xFF byte is data
        {0x1001, IMAGE_SIZE - 1025, false},
        {0x1001, IMAGE_SIZE - 1024, true},
        {IMAGE_SIZE - 1, IMAGE_SIZE - 1, true},
        {0, IMAGE_SIZE, false},  // reaches past the image
        {-1, 10, false},
        {10, 5, false},
        {IMAGE_SIZE, IMAGE_SIZE, false},
        {5003, 5010, false},  // unaligned, inside one word
    };
    for (const Case& c : cases) {
        EXPECT_EQ(imageHasData(*image, c.first, c.last), c.expected) << c.first << ".." << c.last;
    }
}

}  // namespace
}  // namespace kolbix
