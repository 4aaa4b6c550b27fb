/*
 * Checks that the flash checksum covers everything up to the last byte that is not 0xFF, and that
 * the banner prints it in a fixed form.
 */
#include "tests/sim/flash_crc.h"

#include <gtest/gtest.h>

namespace kolbix::sim {
namespace {

// Pads with 0xFF, the erased state, up to the chip size.
std::vector<uint8_t> flashOf(std::vector<uint8_t> head, size_t size = 1024) {
    head.resize(size, 0xFF);
    return head;
}

TEST(FlashCrc, SumsUpToTheLastProgrammedByte) {
    struct Case {
        const char* what;
        std::vector<uint8_t> flash;
        uint32_t crc;
    };
    const std::string check = "123456789";  // the CRC-32 check value is 0xcbf43926
    std::vector<uint8_t> checkBytes(check.begin(), check.end());
    // Has no erased tail, so the sum must run to the very end of the buffer.
    std::vector<uint8_t> full(16, 0x5A);
    const Case cases[] = {
        {"erased", flashOf({}), 0},
        {"no flash at all", {}, 0},
        {"check string, erased after it", flashOf(checkBytes), 0xCBF43926u},
        {"the same bytes on a bigger chip", flashOf(checkBytes, 262144), 0xCBF43926u},
        // 0xFF inside the image is summed; only the erased tail is left out.
        {"erased gap inside", flashOf({0x31, 0xFF, 0xFF, 0x32}), 0x8CB8D8C7u},
        {"programmed to the last byte", full, 0x68BDE654u},
    };
    // Fully erased and empty flash both give 0, the CRC-32 of no bytes.
    for (const Case& c : cases)
        EXPECT_EQ(flashCrc32(c.flash), c.crc) << c.what;
}

TEST(FlashCrc, BannerNamesTheChecksumInEightHexDigits) {
    EXPECT_EQ(runningBanner(0xCBF43926u), "kolbix-sim: running, flash crc32 0xcbf43926\r\n");
    // Leading zeros are kept, so the text has the same length for every checksum.
    EXPECT_EQ(runningBanner(0), "kolbix-sim: running, flash crc32 0x00000000\r\n");
}

}  // namespace
}  // namespace kolbix::sim
