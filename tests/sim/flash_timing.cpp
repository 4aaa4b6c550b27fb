/*
 * Estimates the programming time of one block in microseconds, from a fixed page time or from word
 * and sector times.
 */
#include "tests/sim/flash_timing.h"

namespace kolbix::sim {
namespace {

constexpr uint32_t AVR_PAGE_MICROS = 4500;
constexpr uint32_t KINETIS_SECTOR_ERASE_MICROS = 14000;
constexpr uint32_t KINETIS_WORD_MICROS = 65;

}  // namespace

uint32_t flashWriteMicros(const BootloaderModel& model, uint32_t address) {
    if (model.layout != ReportLayout::Arm)
        return AVR_PAGE_MICROS;
    // A 1024-byte block takes 256 * 65 = 16640, or 30640 when it starts a sector.
    uint32_t micros = (model.blockSize / 4) * KINETIS_WORD_MICROS;
    if (model.sectorSize != 0 && address % model.sectorSize == 0) {
        micros += KINETIS_SECTOR_ERASE_MICROS;
    }
    return micros;
}

}  // namespace kolbix::sim
