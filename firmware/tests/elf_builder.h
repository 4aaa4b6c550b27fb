#pragma once
// Builds small 32-bit ELF executables for the tests, in either byte order, with the exact
// sections, segments and symbols a case needs, and patches header fields to break them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kolbix::test {

struct ElfSpec {
    struct Section {
        std::string name;
        uint32_t flags;  // SHF_ALLOC (0x2) for loadable data
        std::vector<uint8_t> data;
    };
    struct Segment {
        int section;  // index into `sections`; the segment covers all of its data
        uint32_t paddr;
        uint32_t vaddr = 0;
        uint32_t type = 1;  // PT_LOAD
    };
    bool bigEndian = false;
    uint16_t machine = 83;  // EM_AVR
    std::vector<Section> sections;
    std::vector<Segment> segments;
    std::vector<std::pair<std::string, uint32_t>> symbols;
};

// Offsets within the built file, for patching.
struct ElfLayout {
    uint32_t phoff = 0;
    uint32_t shoff = 0;
    // Section header index of sections[i] is i + 1; .symtab, .strtab and .shstrtab follow.
    int symtabIndex = 0;
};

std::vector<uint8_t> buildElf(const ElfSpec& spec, ElfLayout* layout = nullptr);

// Offset of field `field` (byte offset within the entry) of section header `index`.
inline uint32_t sectionField(const ElfLayout& layout, int index, uint32_t field) {
    return layout.shoff + 40 * static_cast<uint32_t>(index) + field;
}
inline uint32_t segmentField(const ElfLayout& layout, int index, uint32_t field) {
    return layout.phoff + 32 * static_cast<uint32_t>(index) + field;
}

void put16(std::vector<uint8_t>& file, uint32_t offset, uint16_t value, bool bigEndian = false);
void put32(std::vector<uint8_t>& file, uint32_t offset, uint32_t value, bool bigEndian = false);

// The symbols avr-libc's start-up code defines: __vector_1..__vector_<last> and __stack.
std::vector<std::pair<std::string, uint32_t>> avrSymbols(int lastVector, uint32_t stack);

// An AVR program of `size` bytes at flash address 0 whose symbols name the ATMEGA32U4.
ElfSpec avr32u4Program(int size);

// Bytes of the given length from a fixed pseudo-random sequence.
std::vector<uint8_t> someBytes(size_t length, uint32_t seed);

}  // namespace kolbix::test
