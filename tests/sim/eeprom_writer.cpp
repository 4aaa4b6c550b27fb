#include "tests/sim/eeprom_writer.h"

#include <algorithm>
#include <cstring>

namespace kolbix::sim {
namespace {

// The AVR machine code of the writer, as the loader places it at flash address 0.
constexpr uint8_t WRITER_PROGRAM[52] = {
    0xF8, 0x94, 0xCC, 0x27, 0xDD, 0x27, 0xE6, 0xE3, 0xF0, 0xE0, 0x85, 0x91, 0x95,
    0x91, 0x24, 0xE0, 0x32, 0xE0, 0x41, 0xE0, 0xC1, 0xBD, 0xD2, 0xBD, 0x4F, 0xBB,
    0x00, 0xB5, 0x15, 0x91, 0x01, 0x17, 0x29, 0xF0, 0x10, 0xBD, 0x2F, 0xBB, 0x3F,
    0xBB, 0xF9, 0x99, 0xFE, 0xCF, 0x21, 0x96, 0x01, 0x97, 0x89, 0xF7, 0x0C, 0x94};

constexpr size_t JUMP_TARGET_AT = 52, COUNT_AT = 54, DATA_AT = 56;

uint32_t le16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8);
}

}  // namespace

bool holdsEepromWriter(const std::vector<uint8_t>& flash) {
    return flash.size() >= DATA_AT && std::memcmp(flash.data(), WRITER_PROGRAM, 52) == 0;
}

EepromWriterRun runEepromWriter(const BootloaderModel& model, const std::vector<uint8_t>& flash,
                                std::vector<uint8_t>& eeprom) {
    EepromWriterRun run;
    if (!holdsEepromWriter(flash))
        return run;
    run.present = true;
    run.jumpTarget = le16(flash, JUMP_TARGET_AT);
    run.jumpsToBootloader = run.jumpTarget == model.codeSize / 2;
    run.count = le16(flash, COUNT_AT);
    // The program reads its data from flash; bytes past the end of the flash do not exist.
    uint32_t available = flash.size() > DATA_AT ? uint32_t(flash.size() - DATA_AT) : 0;
    uint32_t n = run.count;
    if (n > eeprom.size() || n > available) {
        run.overflow = true;
        n = std::min<uint32_t>(uint32_t(eeprom.size()), available);
        n = std::min(n, run.count);
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t value = flash[DATA_AT + i];
        if (eeprom[i] != value) {
            eeprom[i] = value;
            ++run.written;
        }
    }
    return run;
}

}  // namespace kolbix::sim
