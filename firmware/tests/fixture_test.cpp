// Real compiled firmware (firmware/fixtures, built by its build.sh) through the HEX reader and
// the cross-check, one fixture per bootloader model.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/elf_cross_check.h"
#include "firmware/hex_reader.h"
#include "firmware/tests/test_support.h"

namespace kolbix {
namespace {

struct Fixture {
    int model;
    int32_t codeSize;
    std::string name;
};

std::vector<Fixture> fixtureIndex() {
    std::ifstream in(std::string(KOLBIX_FIXTURE_DIR) + "index.txt");
    std::vector<Fixture> fixtures;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        Fixture fixture;
        fields >> fixture.model >> fixture.codeSize >> fixture.name;
        fixtures.push_back(fixture);
    }
    return fixtures;
}

uint8_t wordAddressHigh(int32_t codeSize) {
    return static_cast<uint8_t>((codeSize / 2) >> 8);
}

TEST(Fixtures, EveryModelHasOne) {
    const std::vector<Fixture> fixtures = fixtureIndex();
    ASSERT_EQ(fixtures.size(), 9u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(fixtures[i].model, 25 + i);
}

TEST(Fixtures, HexReadsAndTheElfFileNamesTheChipAndMatches) {
    for (const Fixture& fixture : fixtureIndex()) {
        auto image = test::newImage();
        auto eeprom = std::make_unique<EepromWriterImage>();
        test::LogCollector log;
        LoadedFile file{KOLBIX_FIXTURE_DIR, fixture.name + ".hex", true};
        const int bytes = readHexFile(*image, file.fileDir + file.fileName);
        ASSERT_GT(bytes, 1500) << fixture.name;  // the program's table alone is 1500 bytes
        EXPECT_TRUE(image->endRecordSeen) << fixture.name;
        EXPECT_EQ(crossCheckElf(file, *image, *eeprom), fixture.codeSize) << fixture.name;
        EXPECT_FALSE(imageHasData(*image, fixture.codeSize, IMAGE_SIZE - 1)) << fixture.name;
        const bool avr = fixture.name.rfind("avr-", 0) == 0;
        if (!avr) {
            EXPECT_EQ(eeprom->eepromImageLength, 0) << fixture.name;
            continue;
        }
        const std::string expected =
            test::readFile(std::string(KOLBIX_FIXTURE_DIR) + fixture.name + ".eeprom.bin");
        ASSERT_EQ(expected.size(), 10u) << fixture.name;
        ASSERT_EQ(eeprom->eepromImageLength, 66) << fixture.name;
        const uint8_t* at = eeprom->eepromImage;
        EXPECT_EQ(std::vector<uint8_t>(at + 52, at + 56),
                  (std::vector<uint8_t>{0, wordAddressHigh(fixture.codeSize), 10, 0}))
            << fixture.name;
        EXPECT_EQ(std::string(at + 56, at + 66), expected) << fixture.name;
        EXPECT_EQ(log.lines.back(), "elf has 10 bytes eeprom data");
    }
}

TEST(Fixtures, LargeArmImagesHoldDataBeyondTheComparedRange) {
    for (const char* name : {"arm-mk20dx256", "arm-arm512k"}) {
        auto image = test::newImage();
        ASSERT_GT(readHexFile(*image, std::string(KOLBIX_FIXTURE_DIR) + name + ".hex"), 0);
        EXPECT_TRUE(imageHasData(*image, 0x30000, 0x30000)) << name;
    }
}

}  // namespace
}  // namespace kolbix
