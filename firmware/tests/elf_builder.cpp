/*
 * Assembles an ELF file in one growing byte vector. Room for the ELF header and the program table
 * is set aside first, then section data, the symbol table and the string tables are appended, and
 * the section headers come last. The fields at the front are patched in at the end with put16 and
 * put32, because the offsets they hold are known only then. avrSymbols, someBytes and
 * avr32u4Program make ready input for it.
 */
#include "firmware/tests/elf_builder.h"

#include <algorithm>
#include <tuple>

namespace kolbix::test {

namespace {

constexpr uint32_t SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3;

// Appends integers by growing the buffer and then patching the new bytes through put16 or put32,
// so that appended and patched fields share one byte order rule.
class Writer {
  public:
    explicit Writer(bool bigEndian) : bigEndian_(bigEndian) {}
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) {
        bytes.resize(bytes.size() + 2);
        put16(bytes, static_cast<uint32_t>(bytes.size() - 2), v, bigEndian_);
    }
    void u32(uint32_t v) {
        bytes.resize(bytes.size() + 4);
        put32(bytes, static_cast<uint32_t>(bytes.size() - 4), v, bigEndian_);
    }
    void append(const std::vector<uint8_t>& data) {
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    // Pads with zero bytes to a multiple of 4 counted from the start of the buffer, which for the
    // output is also the file offset.
    void align4() {
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }

    std::vector<uint8_t> bytes;

  private:
    bool bigEndian_;
};

// Returns where the name starts, for use as a name offset. In a table that holds one zero byte,
// ".text" lands at 1 and the next name at 7. Equal names are stored again.
uint32_t addString(std::vector<uint8_t>& table, const std::string& text) {
    const uint32_t offset = static_cast<uint32_t>(table.size());
    table.insert(table.end(), text.begin(), text.end());
    table.push_back(0);
    return offset;
}

struct Header {
    uint32_t name, type, flags, offset, size, link = 0;
};

}  // namespace

void put16(std::vector<uint8_t>& file, uint32_t offset, uint16_t value, bool bigEndian) {
    file[offset + (bigEndian ? 1 : 0)] = static_cast<uint8_t>(value);
    file[offset + (bigEndian ? 0 : 1)] = static_cast<uint8_t>(value >> 8);
}

void put32(std::vector<uint8_t>& file, uint32_t offset, uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        file[offset + (bigEndian ? 3 - i : i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

std::vector<uint8_t> buildElf(const ElfSpec& spec, ElfLayout* layout) {
    Writer out(spec.bigEndian);
    // With one segment this is 52 + 32 = 84 zero bytes, so the first section's data starts at 84.
    out.bytes.resize(52 + 32 * spec.segments.size());
    std::vector<uint8_t> names{0}, strings{0};
    std::vector<Header> headers{{0, 0, 0, 0, 0}};
    for (const ElfSpec::Section& section : spec.sections) {
        out.align4();
        headers.push_back({addString(names, section.name), SHT_PROGBITS, section.flags, out.size(),
                           static_cast<uint32_t>(section.data.size())});
        out.append(section.data);
    }
    Writer symbols(spec.bigEndian);
    symbols.bytes.resize(16);  // the null symbol
    for (const auto& [name, value] : spec.symbols) {
        symbols.u32(addString(strings, name));
        symbols.u32(value);
        symbols.u32(0);
        symbols.u8(0);
        symbols.u8(0);
        symbols.u16(0);
    }
    const int symtabIndex = static_cast<int>(headers.size());
    // A name goes in before the table's size is taken: .shstrtab holds its own name too, so it has
    // to come last and be measured after addString.
    for (auto [name, type, data] : {std::make_tuple(".symtab", SHT_SYMTAB, &symbols.bytes),
                                    std::make_tuple(".strtab", SHT_STRTAB, &strings),
                                    std::make_tuple(".shstrtab", SHT_STRTAB, &names)}) {
        const uint32_t nameOffset = addString(names, name);
        out.align4();
        headers.push_back({nameOffset, type, 0, out.size(), static_cast<uint32_t>(data->size())});
        out.append(*data);
    }
    headers[symtabIndex].link = static_cast<uint32_t>(symtabIndex + 1);
    out.align4();
    const uint32_t shoff = out.size();
    for (const Header& h : headers) {
        for (uint32_t v : {h.name, h.type, h.flags, 0u, h.offset, h.size, h.link, 0u, 1u, 0u}) {
            out.u32(v);
        }
    }
    std::vector<uint8_t>& file = out.bytes;
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, uint8_t(spec.bigEndian ? 2 : 1), 1};
    std::copy(ident, ident + 16, file.begin());
    const bool be = spec.bigEndian;
    put16(file, 16, 2, be);  // ET_EXEC
    put16(file, 18, spec.machine, be);
    put32(file, 20, 1, be);
    put32(file, 28, 52, be);
    put32(file, 32, shoff, be);
    put16(file, 40, 52, be);
    put16(file, 42, 32, be);
    put16(file, 44, static_cast<uint16_t>(spec.segments.size()), be);
    put16(file, 46, 40, be);
    put16(file, 48, static_cast<uint16_t>(headers.size()), be);
    put16(file, 50, static_cast<uint16_t>(headers.size() - 1), be);
    for (size_t i = 0; i < spec.segments.size(); ++i) {
        const ElfSpec::Segment& segment = spec.segments[i];
        // The + 1 skips the null header. The segment takes its offset and size from the section,
        // so `section` must be a valid index.
        const Header& h = headers[segment.section + 1];
        const uint32_t at = 52 + 32 * static_cast<uint32_t>(i);
        const uint32_t fields[8] = {
            segment.type, h.offset, segment.vaddr, segment.paddr, h.size, h.size, 5, 1};
        for (int f = 0; f < 8; ++f)
            put32(file, at + 4 * f, fields[f], be);
    }
    if (layout)
        *layout = {52, shoff, symtabIndex};
    return file;
}

// Numbering starts at 1 and every value but the stack's is 0. With lastVector 42 the list has 44
// entries: the default vector, 42 numbered ones and __stack.
std::vector<std::pair<std::string, uint32_t>> avrSymbols(int lastVector, uint32_t stack) {
    std::vector<std::pair<std::string, uint32_t>> symbols{{"__vector_default", 0}};
    for (int v = 1; v <= lastVector; ++v)
        symbols.push_back({"__vector_" + std::to_string(v), 0});
    symbols.push_back({"__stack", stack});
    return symbols;
}

ElfSpec avr32u4Program(int size) {
    ElfSpec spec;
    spec.sections.push_back({".text", 0x6, someBytes(static_cast<size_t>(size), 1)});
    spec.segments.push_back({0, 0});
    spec.symbols = avrSymbols(42, 0xAFF);
    return spec;
}

std::vector<uint8_t> someBytes(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    // A zero state would stay zero through the shifts; the added 1 lets seed 0 start from 1. Equal
    // seeds give equal bytes, and a shorter run is the beginning of a longer one.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state);
    }
    return bytes;
}

}  // namespace kolbix::test
