// ELF reader over arbitrary bytes, followed by everything the cross-check asks of it: the
// symbol walk, the EEPROM copy and the windowed byte comparison.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "firmware/eeprom_image.h"
#include "firmware/elf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that ASan sees any read past the file's end.
    std::vector<uint8_t> file(data, data + size);
    kolbix::ElfReader reader;
    if (reader.readElf(file.data(), file.size()) < 0)
        return 0;
    const int32_t codeSize = reader.elfCodeSize();
    if (codeSize != 0 && codeSize != 15872 && codeSize != 32256 && codeSize != 64512 &&
        codeSize != 130048 && codeSize != 63488 && codeSize != 131072 && codeSize != 262144 &&
        codeSize != 524288) {
        std::abort();
    }
    static uint8_t eeprom[kolbix::EEPROM_MAX_DATA];
    const int32_t count = reader.getElfEeprom(eeprom, kolbix::EEPROM_MAX_DATA);
    if (count < 0 || count > kolbix::EEPROM_MAX_DATA)
        std::abort();
    uint8_t window[1024];
    for (uint32_t start = 0; start < 131072; start += 1024) {
        if (reader.elfHasData(start, 1024))
            reader.getElfBytes(start, 1024, window);
    }
    for (const kolbix::ElfSegment& segment : reader.segments()) {
        reader.getElfBytes(segment.p_paddr, sizeof window, window);
        reader.getElfBytes(segment.p_paddr + segment.p_filesz - 8, 16, window);
    }
    return 0;
}
