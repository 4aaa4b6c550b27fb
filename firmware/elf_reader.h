#pragma once
// Reader for the 32-bit ELF files that the AVR and ARM compilers write beside their HEX
// files. It keeps references into the caller's bytes, which must outlive the reader; every
// offset and size taken from the file is checked against the file's length first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kolbix {

constexpr int ELF_MAX_SECTIONS = 128;
constexpr int ELF_MAX_SEGMENTS = 64;
constexpr uint16_t EM_AVR = 83;
constexpr uint16_t EM_ARM = 40;
constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t SHF_ALLOC = 0x2;

// readElf results; callers test only the sign.
constexpr int ELF_NOT_ELF = -1;
constexpr int ELF_NOT_32_BIT = -2;
constexpr int ELF_BAD_BYTE_ORDER = -3;
constexpr int ELF_NOT_EXECUTABLE = -4;
constexpr int ELF_BAD_HEADER_SIZE = -5;
constexpr int ELF_BAD_SECTION_HEADER_SIZE = -6;
constexpr int ELF_BAD_PROGRAM_HEADER_SIZE = -7;
constexpr int ELF_BAD_LAYOUT = -8;  // a segment matching no section, or a part outside the file

struct ElfSection {
    const uint8_t* bytes = nullptr;  // sh_size bytes at sh_offset; null when not in the file
    std::string name;
    uint32_t sh_name = 0, sh_type = 0, sh_flags = 0, sh_addr = 0, sh_offset = 0, sh_size = 0;
    uint32_t sh_link = 0, sh_info = 0, sh_addralign = 0, sh_entsize = 0;
};

struct ElfSegment {
    uint32_t p_type = 0, p_offset = 0, p_vaddr = 0, p_paddr = 0, p_filesz = 0, p_memsz = 0;
    uint32_t p_flags = 0, p_align = 0;
    const uint8_t* bytes = nullptr;  // p_filesz bytes at p_offset
};

class ElfReader {
  public:
    // Reads the headers of the file held in `bytes`; 0 or one of the ELF_* codes above.
    int readElf(const uint8_t* bytes, size_t length);

    // The code size of the chip that the symbols name, or 0.
    int32_t elfCodeSize() const;

    // The first section named exactly `name`, or null.
    const ElfSection* findSection(const std::string& name) const;

    // Whether a loadable segment has file bytes at physical addresses address..address+length-1.
    bool elfHasData(uint32_t address, uint32_t length) const;

    // The loadable segments' file bytes at those physical addresses, 0xFF elsewhere; where
    // segments overlap the later one wins.
    void getElfBytes(uint32_t address, uint32_t length, uint8_t* out) const;

    // Copies up to `limit` bytes of the allocated ".eeprom" section; returns the count.
    int32_t getElfEeprom(uint8_t* out, int32_t limit) const;

    bool bigEndian() const { return bigEndian_; }
    uint16_t machine() const { return machine_; }
    const std::vector<ElfSection>& sections() const { return sections_; }
    const std::vector<ElfSegment>& segments() const { return segments_; }

  private:
    int readHeader();
    int readSections();
    void nameSections();
    int readSegments();
    bool usedSectionsInsideFile() const;
    const ElfSection* eepromSection() const;
    bool inside(uint64_t offset, uint64_t size) const { return offset + size <= length_; }
    uint16_t half(uint64_t offset) const;
    uint32_t word(uint64_t offset) const;

    const uint8_t* file_ = nullptr;
    size_t length_ = 0;
    bool bigEndian_ = false;
    uint16_t machine_ = 0;
    uint32_t e_phoff_ = 0, e_shoff_ = 0;
    uint16_t e_phentsize_ = 0, e_shentsize_ = 0, e_phnum_ = 0, e_shnum_ = 0, e_shstrndx_ = 0;
    std::vector<ElfSection> sections_;
    std::vector<ElfSegment> segments_;
};

}  // namespace kolbix
