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

// The first extended address record (type 02 or 04) of a HEX text: its index among the
// lines, or -1 when there is none.
int firstAddressRecord(const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string type = lines[i].substr(7, 2);
        if (type == "02" || type == "04")
            return static_cast<int>(i);
    }
    return -1;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Compiled programs with data above 64 KiB. One changed digit in the checksum of an address
// record must fail the read on that line: taken as it stands, the record would be dropped and
// everything above 64 KiB would land 64 KiB lower with a plausible byte count.
TEST(Fixtures, AddressRecordWithAChangedChecksumDigitFailsOnItsLine) {
    const struct {
        const char* name;
        int32_t codeSize;
    } builds[] = {{"avr-at90usb1286-far", 130048}, {"arm-mk20dx256", 262144}};
    test::ScratchDir dir;
    for (const auto& build : builds) {
        SCOPED_TRACE(build.name);
        const std::string hexName = std::string(build.name) + ".hex";
        auto image = test::newImage();
        auto eeprom = std::make_unique<EepromWriterImage>();
        LoadedFile intact{KOLBIX_FIXTURE_DIR, hexName, true};
        ASSERT_GT(readHexFile(*image, intact.fileDir + intact.fileName), 0);
        ASSERT_GE(image->extendedAddress, 0x10000u);
        ASSERT_EQ(crossCheckElf(intact, *image, *eeprom), build.codeSize) << "the ELF file agrees";

        std::vector<std::string> lines =
            linesOf(test::readFile(std::string(KOLBIX_FIXTURE_DIR) + hexName));
        const int record = firstAddressRecord(lines);
        ASSERT_GE(record, 0);
        // objcopy ends its lines in CR LF; the CR stays where it is.
        std::string& line = lines[record];
        char& digit = line[line.find_last_not_of('\r')];
        digit = digit == '0' ? '1' : '0';
        std::string corrupt;
        for (const std::string& line : lines)
            corrupt += line + "\n";
        test::LogCollector log;
        EXPECT_EQ(readHexFile(*image, dir.write(hexName, corrupt)), -2);
        EXPECT_EQ(log.lines,
                  std::vector<std::string>{"ihex: parse error line " + std::to_string(record + 1)});
    }
}

}  // namespace
}  // namespace kolbix
