/*
 * Runs crossCheckElf on a HEX image and an ELF file that are mostly built from the same ElfSpec,
 * so that they agree unless a case changes one of them. The HEX text is read from memory into the
 * image, while the ELF file is written to a scratch directory and found through the LoadedFile.
 * The tests then look at the returned code size (0 when the ELF file is not used or does not
 * match), the exact log lines and the EEPROM writer image.
 */
#include "firmware/elf_cross_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/elf_reader.h"
#include "firmware/hex_reader.h"
#include "firmware/tests/elf_builder.h"
#include "firmware/tests/test_support.h"

namespace kolbix {
namespace {

using test::ElfSpec;

std::string asText(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The HEX text objcopy would write for the loadable segments of the described file.
std::string hexFor(const ElfSpec& spec) {
    // Addresses come from paddr, not vaddr. Segments are taken whatever their type, and a section
    // without a segment, such as the .eeprom ones below, stays out of the HEX text.
    std::string text;
    for (const ElfSpec::Segment& segment : spec.segments) {
        text += test::hexOf(static_cast<int>(segment.paddr), spec.sections[segment.section].data);
    }
    return text + test::HEX_END;
}

// Everything one check needs. The tests make a new one for each case, so that images, files and
// log lines of one case cannot satisfy the next.
struct CrossCheck {
    test::ScratchDir dir;
    std::unique_ptr<FirmwareImage> image = test::newImage();
    std::unique_ptr<EepromWriterImage> eeprom = std::make_unique<EepromWriterImage>();
    test::LogCollector log;

    // Writes blink.hex (from `hex`) and blink.elf (when `elf` is not null) and checks them.
    int32_t run(const std::string& hex, const std::vector<uint8_t>* elf,
                const std::string& hexName = "blink.hex") {
        // The HEX data reaches the image from memory; `hexName` goes only into the LoadedFile,
        // where it decides whether and where an ELF file is looked for.
        EXPECT_GE(readHexText(*image, hex.data(), hex.size()), 0);
        if (elf)
            dir.write("blink.elf", asText(*elf));
        // Being neither 0 nor a length the tests expect, 99 shows up if crossCheckElf returns
        // without resetting the length.
        eeprom->eepromImageLength = 99;  // an image left from an earlier attempt
        LoadedFile file{dir.path(), hexName, true};
        return crossCheckElf(file, *image, *eeprom);
    }
};

// The HEX data fits the ELF file in every case, so only the file name or the state of the ELF file
// can be the reason for the 0. Such files are passed over silently: not even the size line is
// logged.
TEST(CrossCheckElf, FilesThatAreNotUsed) {
    const ElfSpec spec = test::avr32u4Program(300);
    const std::vector<uint8_t> elf = test::buildElf(spec);
    const std::vector<uint8_t> empty;
    struct Case {
        const char* hexName;
        const std::vector<uint8_t>* elf;
    } cases[] = {{"blink.Hex", &elf},
                 {"blink.ihx", &elf},
                 {"hex", &elf},
                 {"blink.hex", nullptr},
                 {"blink.hex", &empty}};
    for (const Case& c : cases) {
        CrossCheck check;
        EXPECT_EQ(check.run(hexFor(spec), c.elf, c.hexName), 0) << c.hexName;
        EXPECT_EQ(check.eeprom->eepromImageLength, 0) << c.hexName;
        EXPECT_TRUE(check.log.lines.empty()) << c.hexName;
    }
}

TEST(CrossCheckElf, MatchingFilesGiveTheCodeSize) {
    for (const char* hexName : {"blink.hex", "blink.HEX"}) {
        CrossCheck check;
        const ElfSpec spec = test::avr32u4Program(3000);
        const std::vector<uint8_t> elf = test::buildElf(spec);
        // 32256 is the code size of the chip the symbols name, not the 3000 bytes of the program.
        EXPECT_EQ(check.run(hexFor(spec), &elf, hexName), 32256) << hexName;
        EXPECT_EQ(check.log.lines, (std::vector<std::string>{"elf size appears to be 32256",
                                                             "elf binary data matches hex file"}));
        EXPECT_EQ(check.eeprom->eepromImageLength, 0);
    }
}

// An ELF file named apart from the HEX file is taken as the one beside it would be, and the
// one beside it, if any, is then not read.
TEST(CrossCheckElf, ElfFileNamedElsewhere) {
    ElfSpec spec = test::avr32u4Program(300);
    spec.sections.push_back({".eeprom", 0x3, {1, 2, 3}});
    const std::vector<uint8_t> named = test::buildElf(spec);
    const std::vector<uint8_t> beside = test::buildElf(test::avr32u4Program(900));
    // The first name would rule out an ELF file beside it, as the .ihx case above shows; with
    // elfPath set it does not matter.
    for (const char* hexName : {"image.ihx", "blink.hex"}) {
        CrossCheck check;
        check.dir.write("blink.elf", asText(beside));  // another build: would not match
        ASSERT_GE(readHexText(*check.image, hexFor(spec).data(), hexFor(spec).size()), 0);
        LoadedFile file{check.dir.path(), hexName, true};
        file.elfPath = check.dir.write("named.elf", asText(named));
        EXPECT_EQ(crossCheckElf(file, *check.image, *check.eeprom), 32256) << hexName;
        // 56 bytes come before the data, so 3 data bytes give 59. The file beside has no .eeprom
        // section and could not give this length.
        EXPECT_EQ(check.eeprom->eepromImageLength, 59) << hexName;
    }
}

TEST(CrossCheckElf, ComparesWindowsWhereTheElfFileHasData) {
    const ElfSpec spec = test::avr32u4Program(0x1F00);  // its last window is partly used
    const std::vector<uint8_t>& code = spec.sections[0].data;
    const std::vector<uint8_t> elf = test::buildElf(spec);
    const std::string body = test::hexOf(0, code);
    const std::string end = test::HEX_END;
    // Stops at 0x1C00, so the ELF file's bytes from 0x1C00 to 0x1EFF have no counterpart in the
    // HEX data. That case ends with 0 but logs no differing address.
    const std::vector<uint8_t> firstWindows(code.begin(), code.begin() + 0x1C00);
    const std::string matches = "elf binary data matches hex file";
    struct Case {
        const char* name;
        std::string hex;
        int32_t result;
        std::vector<std::string> log;
    } cases[] = {
        {"a changed byte",
         body + test::hexData(0x1234, {uint8_t(code[0x1234] ^ 1)}) + end,
         0,
         {"elf & hex differ @ 0x1234"}},
        {"extra data in windows the ELF file leaves empty",
         test::hexData(0x2400, {1, 2}) + body + test::hexOf(0x7000, {3}) + end,
         32256,
         {matches}},
        {"extra data in a window the ELF file uses",
         body + test::hexData(0x1F80, {0}) + end,
         0,
         {"elf & hex differ @ 0x1F80"}},
        {"ELF data where the HEX file has none", test::hexOf(0, firstWindows) + end, 0, {}},
    };
    for (Case& c : cases) {
        CrossCheck check;
        // The chip is worked out before any bytes are compared, so the size line comes first even
        // in the cases that fail.
        c.log.insert(c.log.begin(), "elf size appears to be 32256");
        EXPECT_EQ(check.run(c.hex, &elf), c.result) << c.name;
        EXPECT_EQ(check.log.lines, c.log) << c.name;
    }
}

// The stack symbol names a chip of 262144 bytes, so data at 131072 lies within the chip but past
// the compared range. A nonzero result shows that {1, 2, 3} against {9, 9} there did no harm.
TEST(CrossCheckElf, ComparesOnlyTheFirst128KiB) {
    ElfSpec spec;
    spec.machine = EM_ARM;
    spec.symbols = {{"_estack", 0x20008000}};
    spec.sections = {{".text", 0x6, test::someBytes(2048, 3)}, {".high", 0x2, {1, 2, 3}}};
    spec.segments = {{0, 0}, {1, 131072}};
    const std::vector<uint8_t> elf = test::buildElf(spec);
    CrossCheck check;
    // The HEX file holds other bytes at 131072: never looked at.
    const std::string hex = test::hexOf(0, spec.sections[0].data) + test::hexOf(131072, {9, 9});
    EXPECT_EQ(check.run(hex + test::HEX_END, &elf), 262144);
}

// One vector too many turns the ATMEGA32U4 symbols into an unknown set. The log holds just the
// size line, so a code size of 0 ends the check before the comparison.
TEST(CrossCheckElf, SymbolsOfNoKnownChipAreLogged) {
    ElfSpec spec = test::avr32u4Program(100);
    spec.symbols.push_back({"__vector_64", 0});
    const std::vector<uint8_t> elf = test::buildElf(spec);
    CrossCheck check;
    EXPECT_EQ(check.run(hexFor(spec), &elf), 0);
    EXPECT_EQ(check.log.lines, std::vector<std::string>{"elf size appears to be 0"});
}

struct EepromCase {
    const char* name;
    uint16_t machine;
    std::vector<std::pair<std::string, uint32_t>> symbols;
    int32_t codeSize;
    // Expected byte 53 of the writer image. For the AVR chips it is the high byte of half the code
    // size: 32256 is 0x7E00, half of it 0x3F00, giving 0x3F. The ARM row expects 0x1F, which this
    // sum does not give.
    uint8_t wordAddressHigh;
};

TEST(CrossCheckElf, BuildsTheEepromWriterImage) {
    const std::vector<EepromCase> cases = {
        {"AT90USB162", EM_AVR, test::avrSymbols(28, 0x2FF), 15872, 0x1F},
        {"ATMEGA32U4", EM_AVR, test::avrSymbols(42, 0xAFF), 32256, 0x3F},
        {"AT90USB646", EM_AVR, test::avrSymbols(37, 0x10FF), 64512, 0x7E},
        {"AT90USB1286", EM_AVR, test::avrSymbols(37, 0x20FF), 130048, 0xFE},
        {"ARM", EM_ARM, {{"_estack", 0x20002000}}, 131072, 0x1F},
    };
    // The ELF file's byte order must not show in the result: the two-byte fields of the image are
    // low byte first either way.
    for (bool bigEndian : {false, true}) {
        for (const EepromCase& c : cases) {
            ElfSpec spec = test::avr32u4Program(200);
            spec.bigEndian = bigEndian;
            spec.machine = c.machine;
            spec.symbols = c.symbols;
            spec.sections.push_back({".eeprom", 0x3, {10, 20, 30, 40, 50}});
            const std::vector<uint8_t> elf = test::buildElf(spec);
            CrossCheck check;
            ASSERT_EQ(check.run(hexFor(spec), &elf), c.codeSize) << c.name;
            const EepromWriterImage& image = *check.eeprom;
            // 52 program bytes, a two-byte address, a two-byte count and 5 data bytes make 61.
            ASSERT_EQ(image.eepromImageLength, 61) << c.name;
            EXPECT_EQ(image.eepromWritePos, 0);
            EXPECT_EQ(std::memcmp(image.eepromImage, EEPROM_WRITER_PROGRAM, 52), 0);
            const std::vector<uint8_t> tail(image.eepromImage + 52, image.eepromImage + 61);
            EXPECT_EQ(tail, (std::vector<uint8_t>{0, c.wordAddressHigh, 5, 0, 10, 20, 30, 40, 50}))
                << c.name;
            EXPECT_EQ(check.log.lines.back(), "elf has 5 bytes eeprom data");
        }
    }
}

TEST(CrossCheckElf, EepromDataIsCutToTheImage) {
    ElfSpec spec = test::avr32u4Program(200);
    spec.sections.push_back({".eeprom", 0x3, test::someBytes(20000, 5)});
    const std::vector<uint8_t> elf = test::buildElf(spec);
    CrossCheck check;
    ASSERT_EQ(check.run(hexFor(spec), &elf), 32256);
    EXPECT_EQ(check.eeprom->eepromImageLength, EEPROM_IMAGE_SIZE);
    EXPECT_EQ(check.eeprom->eepromImage[54], EEPROM_MAX_DATA & 0xFF);
    EXPECT_EQ(check.eeprom->eepromImage[55], EEPROM_MAX_DATA >> 8);
    // Data starts at offset 56, so data byte 16327 lands at 16383, the last place in the image.
    // The count at 54 and 55 is that of the bytes kept, not the section's 20000.
    EXPECT_EQ(check.eeprom->eepromImage[EEPROM_IMAGE_SIZE - 1], spec.sections[1].data[16327]);
}

// Without the allocation flag the section is ignored rather than treated as an error: the code
// size still comes back, and the stale length is cleared.
TEST(CrossCheckElf, UnallocatedEepromSectionIsNoEepromData) {
    ElfSpec spec = test::avr32u4Program(200);
    spec.sections.push_back({".eeprom", 0x0, {1, 2, 3}});
    const std::vector<uint8_t> elf = test::buildElf(spec);
    CrossCheck check;
    EXPECT_EQ(check.run(hexFor(spec), &elf), 32256);
    EXPECT_EQ(check.eeprom->eepromImageLength, 0);
}

}  // namespace
}  // namespace kolbix
