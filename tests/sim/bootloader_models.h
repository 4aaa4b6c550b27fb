#pragma once
// The simulator's own table of bootloader models. Kept apart from the loader's catalogue on
// purpose: a mistake shared by both sides would go unnoticed in every test.
#include <cstddef>
#include <cstdint>

namespace kolbix::sim {

enum class ReportLayout { Avr, AvrPaged, Arm };

struct BootloaderModel {
    uint32_t usage;      // top-level usage of the bootloader, 25..33
    uint32_t codeSize;   // bytes of flash a program may occupy
    uint32_t blockSize;  // bytes of firmware per write report
    ReportLayout layout;
    const char* chip;
    uint32_t eepromSize;  // 0 for the ARM chips (no EEPROM writer runs there)
    uint32_t sectorSize;  // ARM erase unit; 0 for AVR
    bool hasUpdater;      // whether the start-updater command means something
};

// The model with that usage, or nullptr.
const BootloaderModel* findBootloaderModel(uint32_t usage);

// Bytes the host puts on the wire for one write report (the report id 0 is not sent).
size_t reportDataLength(const BootloaderModel& model);

// Where the block starts inside the report data.
size_t blockOffset(const BootloaderModel& model);

}  // namespace kolbix::sim
