#pragma once
// What an AVR board does when it reboots into a flash that holds the EEPROM writer program:
// copy the bytes that follow the program into its EEPROM and jump back to the bootloader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/sim/bootloader_models.h"

namespace kolbix::sim {

struct EepromWriterRun {
    bool present = false;            // the flash begins with the writer program
    bool jumpsToBootloader = false;  // its jump target is the bootloader's word address
    uint32_t jumpTarget = 0;         // word address from bytes 52-53
    uint32_t count = 0;              // n from bytes 54-55
    uint32_t written = 0;            // EEPROM bytes that took a new value
    bool overflow = false;           // n exceeded the chip's EEPROM (the rest was not written)
};

// True when flash starts with the 52 bytes of the writer program.
bool holdsEepromWriter(const std::vector<uint8_t>& flash);

// Runs the writer against eeprom as the chip would. Without the program in flash, returns a
// run with present == false and touches nothing.
EepromWriterRun runEepromWriter(const BootloaderModel& model, const std::vector<uint8_t>& flash,
                                std::vector<uint8_t>& eeprom);

}  // namespace kolbix::sim
