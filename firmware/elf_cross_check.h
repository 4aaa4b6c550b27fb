#pragma once
// Checks the ELF file beside the loaded HEX file (or the one named in its elfPath) against the
// firmware image, and builds the EEPROM writer image from its EEPROM data.
#include <cstdint>

#include "firmware/eeprom_image.h"
#include "firmware/firmware_image.h"
#include "firmware/loaded_file.h"

namespace kolbix {

constexpr uint32_t ELF_MAX_FILE_SIZE = 32 * 1024 * 1024;

// Why an ELF file gave no code size.
enum class ElfProblem {
    None,
    NoFile,       // none named, and the HEX file's name has no ELF file beside it
    Unreadable,   // not there, not a regular file, too large, or a read failed
    NotElf,       // not an ELF file this reader takes
    UnknownChip,  // its symbols name no chip the loader knows
    Mismatch,     // its program differs from the image
};

struct ElfCheck {
    int32_t codeSize = 0;  // the chip it was built for; 0 with any problem
    ElfProblem problem = ElfProblem::None;
    int systemError = 0;  // Unreadable: errno, when the system gave one
};

// The cross-check with its reason. An EEPROM image is left pending in `eeprom` exactly when
// a code size is returned and the ELF file holds EEPROM data.
ElfCheck checkElf(const LoadedFile& file, const FirmwareImage& image, EepromWriterImage& eeprom);

// The code size of the chip the ELF file was built for, when it exists, names a known chip and
// agrees with the image; 0 otherwise. An EEPROM image is left pending in `eeprom` exactly when
// a code size is returned and the ELF file holds EEPROM data.
int32_t crossCheckElf(const LoadedFile& file, const FirmwareImage& image,
                      EepromWriterImage& eeprom);

}  // namespace kolbix
