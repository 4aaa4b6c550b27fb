#pragma once
// The EEPROM writer image: a small AVR program followed by the EEPROM bytes it writes. The
// board runs it once, before its flash is programmed, to fill its EEPROM.
#include <cstdint>

namespace kolbix {

constexpr int EEPROM_IMAGE_SIZE = 16384;
constexpr int EEPROM_HEADER_SIZE = 56;  // program, bootloader word address, byte count
constexpr int EEPROM_MAX_DATA = EEPROM_IMAGE_SIZE - EEPROM_HEADER_SIZE;

struct EepromWriterImage {
    uint8_t eepromImage[EEPROM_IMAGE_SIZE];
    int32_t eepromImageLength = 0;  // > 0 while an image waits to be written
    int32_t eepromWritePos = 0;
};

// Disables interrupts, takes the byte count from flash bytes 54-55, writes each EEPROM byte
// that differs from the data from byte 56 on, then jumps to the word address in bytes 52-53.
inline constexpr uint8_t EEPROM_WRITER_PROGRAM[52] = {
    0xF8, 0x94, 0xCC, 0x27, 0xDD, 0x27, 0xE6, 0xE3, 0xF0, 0xE0, 0x85, 0x91, 0x95,
    0x91, 0x24, 0xE0, 0x32, 0xE0, 0x41, 0xE0, 0xC1, 0xBD, 0xD2, 0xBD, 0x4F, 0xBB,
    0x00, 0xB5, 0x15, 0x91, 0x01, 0x17, 0x29, 0xF0, 0x10, 0xBD, 0x2F, 0xBB, 0x3F,
    0xBB, 0xF9, 0x99, 0xFE, 0xCF, 0x21, 0x96, 0x01, 0x97, 0x89, 0xF7, 0x0C, 0x94,
};

}  // namespace kolbix
