#pragma once
// Interim copy of the EEPROM writer image, used only until the firmware library provides it.
#include <cstdint>

namespace kolbix {

struct EepromWriterImage {
    uint8_t eepromImage[16384];
    int32_t eepromImageLength = 0;
    int32_t eepromWritePos = 0;
};

}  // namespace kolbix
