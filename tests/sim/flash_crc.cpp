/*
 * Computes a table-driven CRC-32 over the flash without its erased tail, and formats the result as
 * the banner line. The table is built once, on the first call.
 */
#include "tests/sim/flash_crc.h"

#include <array>
#include <cstdio>

namespace kolbix::sim {
namespace {

std::array<uint32_t, 256> crcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

}  // namespace

uint32_t flashCrc32(const std::vector<uint8_t>& flash) {
    static const std::array<uint32_t, 256> table = crcTable();
    size_t end = flash.size();
    // Only trailing 0xFF bytes go: 12 FF 34 FF FF is summed as 12 FF 34.
    while (end > 0 && flash[end - 1] == 0xFF)
        --end;
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < end; ++i)
        c = table[(c ^ flash[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string runningBanner(uint32_t crc) {
    char line[64];
    std::snprintf(line, sizeof line, "kolbix-sim: running, flash crc32 0x%08x\r\n", unsigned(crc));
    return line;
}

}  // namespace kolbix::sim
