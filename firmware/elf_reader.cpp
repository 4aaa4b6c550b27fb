/*
 * Parses a 32-bit ELF file held in the caller's memory and then answers questions about it: which
 * chip its symbols point to, which bytes its segments load and what its EEPROM section holds.
 * readElf has to succeed first; its steps run in a fixed order, since the header supplies the byte
 * order and table positions, and segments are matched against the sections read before them. The
 * queries rely on the bounds tested there and change nothing in the reader.
 */
#include "firmware/elf_reader.h"

#include <algorithm>
#include <cstring>

namespace kolbix {

namespace {

constexpr uint16_t ET_EXEC = 2;
constexpr size_t HEADER_SIZE = 52;
constexpr size_t SECTION_HEADER_SIZE = 40;
constexpr size_t PROGRAM_HEADER_SIZE = 32;
constexpr size_t SYMBOL_SIZE = 16;

// The casts come before the shifts because a byte is promoted to int, where 0x80 << 24 does not
// fit.
uint32_t readWord(const uint8_t* p, bool bigEndian) {
    if (bigEndian) {
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | p[3];
    }
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// The NUL-terminated text at `offset` of a string table, cut at the table's end.
std::string tableText(const uint8_t* table, uint32_t size, uint32_t offset) {
    // Requires offset < size; otherwise `room` would wrap to a huge length. Both callers test this
    // first.
    const char* start = reinterpret_cast<const char*>(table) + offset;
    const size_t room = size - offset;
    const void* nul = std::memchr(start, '\0', room);
    return std::string(start, nul ? static_cast<const char*>(nul) - start : room);
}

// Vector numbers of 64 and more, or past what fits in an int, all mean "outside 0..63".
bool vectorNumber(const std::string& name, int* number) {
    static const char PREFIX[] = "__vector_";
    constexpr size_t PREFIX_LENGTH = sizeof PREFIX - 1;
    if (name.compare(0, PREFIX_LENGTH, PREFIX) != 0)
        return false;
    size_t at = PREFIX_LENGTH;
    // At least one digit must follow, so "__vector_default" is not a vector; text after the digits
    // is ignored, so "__vector_12x" gives 12.
    if (at >= name.size() || name[at] < '0' || name[at] > '9')
        return false;
    int value = 0;
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9'; ++at) {
        // Capped at each step so that value * 10 cannot overflow: from 1000, another digit 9 gives
        // 10009, which is cut to 1000 again.
        value = std::min(value * 10 + (name[at] - '0'), 1000);
    }
    *number = value;
    return true;
}

// For last = 28, (1 << 29) - 1 sets bits 0 to 28 and the mask clears bit 0, leaving 0x1FFFFFFE.
// `last` must stay below 63, as a shift by 64 is undefined.
constexpr uint64_t vectorsOneTo(int last) {
    return ((uint64_t{1} << (last + 1)) - 1) & ~uint64_t{1};
}

// The vector set must match exactly, so one number missing or extra gives 0. Vectors 1 to 37 occur
// twice, and there the stack value decides: 0x10FF gives 64512, 0x20FF gives 130048.
int32_t avrCodeSize(uint64_t vectors, uint32_t stack) {
    if (vectors == vectorsOneTo(28) && stack == 0x2FF)
        return 15872;
    if (vectors == vectorsOneTo(42) && stack == 0xAFF)
        return 32256;
    if (vectors == vectorsOneTo(37) && stack == 0x10FF)
        return 64512;
    if (vectors == vectorsOneTo(37) && stack == 0x20FF)
        return 130048;
    return 0;
}

int32_t armCodeSize(bool found, uint32_t estack) {
    if (!found)
        return 0;
    switch (estack) {
        case 0x20001800:
            return 63488;
        case 0x20002000:
            return 131072;
        case 0x20008000:
            return 262144;
        case 0x20010000:
            return 524288;
        default:
            return 0;
    }
}

}  // namespace

// Bytes 53 00 (hex) in a little-endian file give 0x0053, which is EM_AVR. The caller must have
// tested the offset, and bigEndian_ must be set.
uint16_t ElfReader::half(uint64_t offset) const {
    const uint8_t* p = file_ + offset;
    return static_cast<uint16_t>(bigEndian_ ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}

uint32_t ElfReader::word(uint64_t offset) const {
    return readWord(file_ + offset, bigEndian_);
}

int ElfReader::readElf(const uint8_t* bytes, size_t length) {
    *this = ElfReader();
    file_ = bytes;
    length_ = bytes ? length : 0;
    int result = readHeader();
    if (result == 0)
        result = readSections();
    if (result == 0)
        result = readSegments();
    if (result == 0 && !usedSectionsInsideFile())
        result = ELF_BAD_LAYOUT;
    return result;
}

int ElfReader::readHeader() {
    static const uint8_t MAGIC[4] = {0x7F, 'E', 'L', 'F'};
    if (length_ < 4 || std::memcmp(file_, MAGIC, 4) != 0)
        return ELF_NOT_ELF;
    if (length_ < 5 || file_[4] != 1)
        return ELF_NOT_32_BIT;
    if (length_ < 6 || (file_[5] != 1 && file_[5] != 2))
        return ELF_BAD_BYTE_ORDER;
    if (length_ < HEADER_SIZE)
        return ELF_BAD_LAYOUT;
    bigEndian_ = file_[5] == 2;
    machine_ = half(18);
    e_phoff_ = word(28);
    e_shoff_ = word(32);
    e_phentsize_ = half(42);
    e_phnum_ = half(44);
    e_shentsize_ = half(46);
    e_shnum_ = half(48);
    e_shstrndx_ = half(50);
    if (half(16) != ET_EXEC)
        return ELF_NOT_EXECUTABLE;
    if (half(40) != HEADER_SIZE)
        return ELF_BAD_HEADER_SIZE;
    // readSections steps by SECTION_HEADER_SIZE, not by this field, so any other entry size would
    // misplace every entry after the first.
    if (e_shentsize_ != SECTION_HEADER_SIZE)
        return ELF_BAD_SECTION_HEADER_SIZE;
    if (e_phentsize_ != PROGRAM_HEADER_SIZE)
        return ELF_BAD_PROGRAM_HEADER_SIZE;
    return 0;
}

int ElfReader::readSections() {
    const int count = std::min<int>(e_shnum_, ELF_MAX_SECTIONS);
    for (int i = 0; i < count; ++i) {
        // In 64 bits, so an offset near 4 GiB cannot wrap back into the file.
        const uint64_t at = e_shoff_ + uint64_t{SECTION_HEADER_SIZE} * i;
        if (!inside(at, SECTION_HEADER_SIZE))
            return ELF_BAD_LAYOUT;
        ElfSection section;
        section.sh_name = word(at);
        section.sh_type = word(at + 4);
        section.sh_flags = word(at + 8);
        section.sh_addr = word(at + 12);
        section.sh_offset = word(at + 16);
        section.sh_size = word(at + 20);
        section.sh_link = word(at + 24);
        section.sh_info = word(at + 28);
        section.sh_addralign = word(at + 32);
        section.sh_entsize = word(at + 36);
        // Not an error here: a section such as .bss has a size but no bytes in the file, and may
        // seem to run past its end. usedSectionsInsideFile refuses only the sections that are
        // needed.
        if (inside(section.sh_offset, section.sh_size))
            section.bytes = file_ + section.sh_offset;
        sections_.push_back(std::move(section));
    }
    // Without a usable name table every name stays empty, and elfCodeSize later finds no symbols
    // and returns 0.
    if (e_shstrndx_ == 0 || e_shstrndx_ >= sections_.size())
        return 0;
    const ElfSection& names = sections_[e_shstrndx_];
    if (names.sh_size == 0)
        return 0;
    if (names.bytes == nullptr)
        return ELF_BAD_LAYOUT;
    nameSections();
    return 0;
}

void ElfReader::nameSections() {
    const ElfSection& names = sections_[e_shstrndx_];
    const uint8_t* table = names.bytes;
    const uint32_t size = names.sh_size;
    for (ElfSection& section : sections_) {
        if (section.sh_name < size)
            section.name = tableText(table, size, section.sh_name);
    }
}

int ElfReader::readSegments() {
    const int count = std::min<int>(e_phnum_, ELF_MAX_SEGMENTS);
    if (count == 0)
        return 0;
    if (sections_.empty())
        return ELF_BAD_LAYOUT;
    for (int i = 0; i < count; ++i) {
        const uint64_t at = e_phoff_ + uint64_t{PROGRAM_HEADER_SIZE} * i;
        if (!inside(at, PROGRAM_HEADER_SIZE))
            return ELF_BAD_LAYOUT;
        ElfSegment segment;
        segment.p_type = word(at);
        segment.p_offset = word(at + 4);
        segment.p_vaddr = word(at + 8);
        segment.p_paddr = word(at + 12);
        segment.p_filesz = word(at + 16);
        segment.p_memsz = word(at + 20);
        segment.p_flags = word(at + 24);
        segment.p_align = word(at + 28);
        const bool matchesSection = std::any_of(
            sections_.begin(), sections_.end(),
            [&](const ElfSection& section) { return section.sh_offset == segment.p_offset; });
        if (!matchesSection || !inside(segment.p_offset, segment.p_filesz))
            return ELF_BAD_LAYOUT;
        segment.bytes = file_ + segment.p_offset;
        segments_.push_back(segment);
    }
    return 0;
}

// The symbol walk and the EEPROM copy read these later; a file whose tables lie outside it
// is refused here so that neither has to check again.
bool ElfReader::usedSectionsInsideFile() const {
    for (const ElfSection* section :
         {findSection(".symtab"), findSection(".strtab"), eepromSection()}) {
        if (section != nullptr && section->bytes == nullptr)
            return false;
    }
    return true;
}

const ElfSection* ElfReader::findSection(const std::string& name) const {
    for (const ElfSection& section : sections_) {
        if (section.name == name)
            return &section;
    }
    return nullptr;
}

// Differs from findSection(".eeprom") in passing over a section of that name without the SHF_ALLOC
// flag.
const ElfSection* ElfReader::eepromSection() const {
    for (const ElfSection& section : sections_) {
        if ((section.sh_flags & SHF_ALLOC) != 0 && section.name == ".eeprom")
            return &section;
    }
    return nullptr;
}

int32_t ElfReader::elfCodeSize() const {
    if (machine_ != EM_AVR && machine_ != EM_ARM)
        return 0;
    const ElfSection* symbols = findSection(".symtab");
    const ElfSection* strings = findSection(".strtab");
    if (symbols == nullptr || strings == nullptr || !symbols->bytes || !strings->bytes)
        return 0;
    uint64_t vectors = 0;
    uint32_t stack = 0, estack = 0;
    bool estackFound = false, vectorOutOfRange = false;
    // Takes whole entries only: a size of 40 gives those at 0 and 16, and the last 8 bytes are
    // ignored.
    for (uint64_t at = 0; at + SYMBOL_SIZE <= symbols->sh_size; at += SYMBOL_SIZE) {
        const uint32_t nameOffset = readWord(symbols->bytes + at, bigEndian_);
        const uint32_t value = readWord(symbols->bytes + at + 4, bigEndian_);
        if (nameOffset >= strings->sh_size)
            continue;
        const std::string name = tableText(strings->bytes, strings->sh_size, nameOffset);
        int vector;
        // A repeated symbol replaces the earlier value, and nothing is decided until the walk
        // ends, so symbol order is otherwise free.
        if (name == "__stack") {
            stack = value;
        } else if (name == "_estack") {
            estack = value;
            estackFound = true;
        } else if (vectorNumber(name, &vector)) {
            // Shifting by 64 or more is undefined, so such a number only raises a flag, which
            // rules out every AVR chip below.
            if (vector > 63) {
                vectorOutOfRange = true;
            } else {
                vectors |= uint64_t{1} << vector;
            }
        }
    }
    if (machine_ == EM_ARM)
        return armCodeSize(estackFound, estack);
    return vectorOutOfRange ? 0 : avrCodeSize(vectors, stack);
}

bool ElfReader::elfHasData(uint32_t address, uint32_t length) const {
    const uint64_t first = address, end = uint64_t{address} + length;
    for (const ElfSegment& segment : segments_) {
        if (segment.p_type != PT_LOAD || segment.p_filesz == 0)
            continue;
        // Both ranges exclude their end: a segment of 100 bytes at 2000 meets the window 1024 to
        // 2047, as 2000 < 2048 and 1024 < 2100.
        const uint64_t start = segment.p_paddr, stop = start + segment.p_filesz;
        if (start < end && first < stop)
            return true;
    }
    return false;
}

void ElfReader::getElfBytes(uint32_t address, uint32_t length, uint8_t* out) const {
    std::memset(out, 0xFF, length);
    const uint64_t first = address, end = uint64_t{address} + length;
    for (const ElfSegment& segment : segments_) {
        if (segment.p_type != PT_LOAD || segment.p_filesz == 0)
            continue;
        const uint64_t start = segment.p_paddr, stop = start + segment.p_filesz;
        const uint64_t from = std::max(first, start), to = std::min(end, stop);
        if (from >= to)
            continue;
        // With 100 segment bytes at 2000 and a window of 1024 from 1024, from is 2000 and to is
        // 2048, so 48 bytes go to out + 976; the next window takes the other 52 from segment
        // offset 48.
        std::memcpy(out + (from - first), segment.bytes + (from - start), to - from);
    }
}

int32_t ElfReader::getElfEeprom(uint8_t* out, int32_t limit) const {
    const ElfSection* section = eepromSection();
    // A negative limit would become a large unsigned number below, so it has to be stopped here.
    if (section == nullptr || section->bytes == nullptr || limit <= 0)
        return 0;
    const uint32_t count = std::min<uint32_t>(section->sh_size, static_cast<uint32_t>(limit));
    std::memcpy(out, section->bytes, count);
    return static_cast<int32_t>(count);
}

}  // namespace kolbix
