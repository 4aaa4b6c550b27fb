/*
 * Feeds ElfReader files built in memory by buildElf, some of them patched afterwards. readElf
 * comes first and returns 0 or one of the ELF_ error codes; after a 0 the tests query the same
 * reader for the chip's code size, for flash bytes by physical address and for EEPROM data.
 * Several expectations depend on the order of symbols, segments or sections in the spec, which
 * buildElf keeps.
 */
#include "firmware/elf_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "firmware/tests/elf_builder.h"

namespace kolbix {
namespace {

using test::avrSymbols;
using test::buildElf;
using test::ElfLayout;
using test::ElfSpec;
using test::put16;
using test::put32;

// Uses a new reader for each call, so a result cannot depend on a file read earlier.
int read(const std::vector<uint8_t>& file) {
    ElfReader reader;
    return reader.readElf(file.data(), file.size());
}

// A valid file with a loadable segment and an .eeprom section, broken by `patch`.
struct BrokenCase {
    const char* name;
    // Gets a private copy of the valid file to change in place, and the layout to find header
    // fields by.
    std::function<void(std::vector<uint8_t>&, const ElfLayout&)> patch;
    int result;
};

// Each case makes one change, so the returned code tells which check caught it; the intact file
// comes first to show that the others fail because of their patch. The last two cases return 0: a
// bad size in a header that is not used, and an empty program table, are accepted.
TEST(ReadElf, RefusesMalformedHeadersAndPartsOutsideTheFile) {
    ElfSpec spec = test::avr32u4Program(64);
    spec.sections.push_back({".eeprom", 0x3, {1, 2, 3}});
    spec.segments.push_back({1, 0x810000});
    ElfLayout layout;
    const std::vector<uint8_t> good = buildElf(spec, &layout);
    const int symtab = layout.symtabIndex;
    const int eeprom = 2;  // header index of sections[1]
    const uint32_t size = static_cast<uint32_t>(good.size());
    // In the patches, section header field 16 is the offset and 20 the size; in a segment, field 4
    // is the offset and 16 the size in the file. With two segments the section data starts at 52 +
    // 2 * 32 = 116, so segment offset 53 fits no section. The section table ends the file, so
    // dropping one byte cuts it.
    const std::vector<BrokenCase> cases = {
        {"intact", [](auto&, auto&) {}, 0},
        {"empty file", [](auto& f, auto&) { f.clear(); }, ELF_NOT_ELF},
        {"bad magic", [](auto& f, auto&) { f[1] = 'e'; }, ELF_NOT_ELF},
        {"64-bit class", [](auto& f, auto&) { f[4] = 2; }, ELF_NOT_32_BIT},
        {"byte order 3", [](auto& f, auto&) { f[5] = 3; }, ELF_BAD_BYTE_ORDER},
        {"relocatable", [](auto& f, auto&) { put16(f, 16, 1); }, ELF_NOT_EXECUTABLE},
        {"header size 50", [](auto& f, auto&) { put16(f, 40, 50); }, ELF_BAD_HEADER_SIZE},
        {"section entry 44", [](auto& f, auto&) { put16(f, 46, 44); }, ELF_BAD_SECTION_HEADER_SIZE},
        {"segment entry 30", [](auto& f, auto&) { put16(f, 42, 30); }, ELF_BAD_PROGRAM_HEADER_SIZE},
        {"truncated header", [](auto& f, auto&) { f.resize(40); }, ELF_BAD_LAYOUT},
        {"truncated section table", [](auto& f, auto&) { f.resize(f.size() - 1); }, ELF_BAD_LAYOUT},
        {"section table offset wraps", [](auto& f, auto&) { put32(f, 32, 0xFFFFFFF0); },
         ELF_BAD_LAYOUT},
        {"program table past the end", [size](auto& f, auto&) { put32(f, 28, size - 16); },
         ELF_BAD_LAYOUT},
        {"segments but no sections", [](auto& f, auto&) { put16(f, 48, 0); }, ELF_BAD_LAYOUT},
        {"segment offset matches no section",
         [](auto& f, auto& l) { put32(f, test::segmentField(l, 0, 4), 53); }, ELF_BAD_LAYOUT},
        {"segment bytes past the end",
         [size](auto& f, auto& l) { put32(f, test::segmentField(l, 0, 16), size); },
         ELF_BAD_LAYOUT},
        {"name table past the end",
         [size, symtab](auto& f, auto& l) {
             // The table keeps its nonzero offset, so a size equal to the whole file's must run
             // past the end.
             put32(f, test::sectionField(l, symtab + 2, 20), size);
         },
         ELF_BAD_LAYOUT},
        {"symbol table offset + size wraps",
         [symtab](auto& f, auto& l) {
             // In 32 bits 0xFFFFFF00 + 0x200 wraps to 0x100, which lies inside the file. A check
             // of the plain sum would let this pass.
             put32(f, test::sectionField(l, symtab, 16), 0xFFFFFF00);
             put32(f, test::sectionField(l, symtab, 20), 0x200);
         },
         ELF_BAD_LAYOUT},
        {"string table past the end",
         [size, symtab](auto& f, auto& l) {
             // The table now starts exactly at the end of the file, with its length unchanged and
             // not 0.
             put32(f, test::sectionField(l, symtab + 1, 16), size);
         },
         ELF_BAD_LAYOUT},
        {"eeprom bytes past the end",
         [size, eeprom](auto& f, auto& l) { put32(f, test::sectionField(l, eeprom, 20), size); },
         ELF_BAD_LAYOUT},
        {"unused section past the end is fine",
         [size](auto& f, auto& l) { put32(f, test::sectionField(l, 0, 20), size * 2); }, 0},
        {"no segments at all", [](auto& f, auto&) { put16(f, 44, 0); }, 0},
    };
    for (const BrokenCase& c : cases) {
        // A fresh copy each time, because patches overwrite, shorten or clear the file. The layout
        // stays right for it, since it describes the unpatched one.
        std::vector<uint8_t> file = good;
        c.patch(file, layout);
        EXPECT_EQ(read(file), c.result) << c.name;
    }
}

TEST(ReadElf, ConvertsBigEndianFields) {
    for (bool bigEndian : {false, true}) {
        ElfSpec spec = test::avr32u4Program(16);
        spec.bigEndian = bigEndian;
        // Neither address reads the same with its bytes reversed: 0x1234 would come out as
        // 0x34120000. A missing conversion cannot go unnoticed.
        spec.segments[0] = {0, 0x1234, 0x800100};
        const std::vector<uint8_t> file = buildElf(spec);
        ElfReader reader;
        ASSERT_EQ(reader.readElf(file.data(), file.size()), 0);
        EXPECT_EQ(reader.bigEndian(), bigEndian);
        EXPECT_EQ(reader.machine(), EM_AVR);
        ASSERT_EQ(reader.segments().size(), 1u);
        EXPECT_EQ(reader.segments()[0].p_paddr, 0x1234u);
        EXPECT_EQ(reader.segments()[0].p_vaddr, 0x800100u);
        EXPECT_EQ(reader.segments()[0].p_filesz, 16u);
        const ElfSection* text = reader.findSection(".text");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->sh_size, 16u);
        EXPECT_EQ(text->sh_flags, 0x6u);
        // Depends on the symbol table's values and name offsets, so it shows that those are
        // converted as well.
        EXPECT_EQ(reader.elfCodeSize(), 32256);
    }
}

// The file has 134 section headers: the null one, 130 sections and three tables. Going over either
// limit is no error; the surplus entries are dropped and readElf still returns 0.
TEST(ReadElf, KeepsOnlyTheFirst128SectionsAnd64Segments) {
    ElfSpec spec;
    for (int i = 0; i < 130; ++i)
        spec.sections.push_back({"s" + std::to_string(i), 0x2, {1}});
    for (int i = 0; i < 70; ++i)
        spec.segments.push_back({i, static_cast<uint32_t>(i)});
    const std::vector<uint8_t> file = buildElf(spec);
    ElfReader reader;
    ASSERT_EQ(reader.readElf(file.data(), file.size()), 0);
    EXPECT_EQ(reader.sections().size(), 128u);
    EXPECT_EQ(reader.segments().size(), 64u);
    // The name table is beyond the first 128 headers, so no section has a name.
    EXPECT_EQ(reader.findSection("s0"), nullptr);
    // Segment i holds one byte at address i, so 63 belongs to the last segment kept and 64 to the
    // first one dropped.
    EXPECT_TRUE(reader.elfHasData(63, 1));
    EXPECT_FALSE(reader.elfHasData(64, 1));
}

struct SymbolCase {
    const char* name;
    uint16_t machine;
    std::vector<std::pair<std::string, uint32_t>> symbols;
    // 0 stands for symbols that match no known chip.
    int32_t codeSize;
};

// Puts `more` after `symbols` and keeps duplicates. The cases where the last of two equal names
// counts rely on this order.
std::vector<std::pair<std::string, uint32_t>> plus(
    std::vector<std::pair<std::string, uint32_t>> symbols,
    std::vector<std::pair<std::string, uint32_t>> more) {
    symbols.insert(symbols.end(), more.begin(), more.end());
    return symbols;
}

// An AVR chip is recognised by its highest vector and its stack address together: 37 vectors fit
// two chips, and 0x10FF or 0x20FF decides between them. For ARM the value of _estack alone
// decides. Each failing AVR case spoils one part of a set that would otherwise match, and names
// that merely begin alike must change nothing.
TEST(ElfCodeSize, NamesTheChipFromItsSymbols) {
    const std::vector<SymbolCase> cases = {
        {"AT90USB162", EM_AVR, avrSymbols(28, 0x2FF), 15872},
        {"ATMEGA32U4", EM_AVR, avrSymbols(42, 0xAFF), 32256},
        {"AT90USB646", EM_AVR, avrSymbols(37, 0x10FF), 64512},
        {"AT90USB1286", EM_AVR, avrSymbols(37, 0x20FF), 130048},
        {"vectors of one chip, stack of another", EM_AVR, avrSymbols(42, 0x2FF), 0},
        {"a vector short", EM_AVR, avrSymbols(41, 0xAFF), 0},
        {"vector 0 present", EM_AVR, plus(avrSymbols(42, 0xAFF), {{"__vector_0", 0}}), 0},
        {"vector 64", EM_AVR, plus(avrSymbols(42, 0xAFF), {{"__vector_64", 0}}), 0},
        {"huge vector number", EM_AVR,
         plus(avrSymbols(42, 0xAFF), {{"__vector_99999999999999", 0}}), 0},
        {"no stack symbol", EM_AVR, {{"__vector_1", 0}}, 0},
        {"the last stack symbol counts", EM_AVR, plus(avrSymbols(28, 0x2FF), {{"__stack", 0xAFF}}),
         0},
        {"names that only look alike", EM_AVR,
         plus(avrSymbols(42, 0xAFF), {{"__vector_x", 0}, {"__stack_end", 1}, {"__vectors", 0}}),
         32256},
        {"MKL26Z64", EM_ARM, {{"_estack", 0x20001800}}, 63488},
        {"MK20DX128", EM_ARM, {{"_estack", 0x20002000}}, 131072},
        {"MK20DX256", EM_ARM, {{"_estack", 0x20008000}}, 262144},
        {"ARM 512 KiB", EM_ARM, {{"_estack", 0x20010000}}, 524288},
        {"the last _estack counts",
         EM_ARM,
         {{"_estack", 0x20002000}, {"_estack", 0x20008000}},
         262144},
        {"ARM unknown stack", EM_ARM, {{"_estack", 0x20004000}}, 0},
        {"ARM without _estack", EM_ARM, {{"__stack", 0x20008000}}, 0},
        {"other machine", 62, avrSymbols(42, 0xAFF), 0},
    };
    for (const SymbolCase& c : cases) {
        // No sections or segments are given, so the code size has to come from the symbols and the
        // machine number alone.
        ElfSpec spec;
        spec.machine = c.machine;
        spec.symbols = c.symbols;
        const std::vector<uint8_t> file = buildElf(spec);
        ElfReader reader;
        ASSERT_EQ(reader.readElf(file.data(), file.size()), 0) << c.name;
        EXPECT_EQ(reader.elfCodeSize(), c.codeSize) << c.name;
    }
}

TEST(ElfCodeSize, SkipsSymbolsWhoseNameLiesOutsideTheStringTable) {
    ElfSpec spec;
    // If the second __stack counted, 42 vectors with 0x2FF would match no chip and give 0. Getting
    // 32256 at the end therefore shows that it was skipped.
    spec.symbols = plus(avrSymbols(42, 0xAFF), {{"__stack", 0x2FF}});
    ElfLayout layout;
    std::vector<uint8_t> file = buildElf(spec, &layout);
    ElfReader reader;
    ASSERT_EQ(reader.readElf(file.data(), file.size()), 0);
    const uint32_t symtabOffset =
        reader.sections()[layout.symtabIndex].sh_offset;  // the last symbol is the second stack
    // Entry 0 is the null symbol, so the last of n symbols has index n, not n - 1. An entry is 16
    // bytes long and begins with its name offset, the field overwritten next.
    const uint32_t last = symtabOffset + 16 * static_cast<uint32_t>(spec.symbols.size());
    put32(file, last, 0xFFFFFFFF);
    ASSERT_EQ(reader.readElf(file.data(), file.size()), 0);
    EXPECT_EQ(reader.elfCodeSize(), 32256);
}

TEST(ElfBytes, UsesLoadSegmentsByPhysicalAddressLaterOnesWinning) {
    ElfSpec spec;
    spec.sections = {{".text", 0x6, {1, 2, 3, 4}},
                     {".data", 0x3, {5, 6}},
                     {".note", 0x2, {9, 9, 9}},
                     {".empty", 0x2, {}}};
    spec.segments = {{0, 0x100, 0},
                     {1, 0x102, 0x800100},  // overlaps the end of .text
                     {2, 0x200, 0, 4},      // PT_NOTE: not loadable
                     {3, 0x300}};
    const std::vector<uint8_t> file = buildElf(spec);
    ElfReader reader;
    ASSERT_EQ(reader.readElf(file.data(), file.size()), 0);
    uint8_t out[8];
    reader.getElfBytes(0xFF, 6, out);
    // The range runs from 0xFF to 0x104. Addresses 0x100 and 0x101 come from .text, 0x102 and
    // 0x103 from .data, which replaces the 3 and 4, and both ends have no data and read as 0xFF.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0xFF, 1, 2, 5, 6, 0xFF}));
    struct Case {
        uint32_t address, length;
        bool data;
    } cases[] = {{0xFC, 4, false},       {0xFC, 5, true},      {0x103, 1, true},
                 {0x104, 0x1000, false}, {0x100, 0, false},    {0x200, 3, false},
                 {0x300, 1, false},      {0x800100, 2, false}, {0xFFFFFFFF, 0x200, false}};
    // The range 0xFC + 4 stops just short of 0x100, while one byte more touches it. 0x800100 is a
    // virtual address and does not count. 0xFFFFFFFF + 0x200 would wrap to 0x1FF and seem to cover
    // .text, but must report no data.
    for (const Case& c : cases) {
        EXPECT_EQ(reader.elfHasData(c.address, c.length), c.data) << c.address << "+" << c.length;
    }
}

TEST(GetElfEeprom, TakesTheFirstAllocatedEepromSectionUpToTheLimit) {
    ElfSpec spec;
    // The first section has the right name but no allocation flag, so the search has to go on to
    // the second one.
    spec.sections = {{".eeprom", 0x0, {7, 7}}, {".eeprom", 0x3, {1, 2, 3, 4, 5}}};
    const std::vector<uint8_t> file = buildElf(spec);
    ElfReader reader;
    ASSERT_EQ(reader.readElf(file.data(), file.size()), 0);
    uint8_t out[8] = {};
    EXPECT_EQ(reader.getElfEeprom(out, 8), 5);
    EXPECT_EQ(out[0], 1);
    // The result is the number of bytes delivered, the smaller of section size and limit, so a cut
    // section looks the same as one that fits exactly.
    EXPECT_EQ(reader.getElfEeprom(out, 3), 3);
    EXPECT_EQ(reader.getElfEeprom(out, 0), 0);

    spec.sections.pop_back();  // only the one without SHF_ALLOC remains
    const std::vector<uint8_t> unallocated = buildElf(spec);
    ASSERT_EQ(reader.readElf(unallocated.data(), unallocated.size()), 0);
    // The same reader found 5 bytes before; 0 now shows that a second readElf replaces the
    // sections of the first.
    EXPECT_EQ(reader.getElfEeprom(out, 8), 0);
}

}  // namespace
}  // namespace kolbix
