#pragma once
// Checks the ELF file beside the loaded HEX file (or the one named in its elfPath) against the
// firmware image, and builds the EEPROM writer image from its EEPROM data.
#include <cstdint>

#include "firmware/eeprom_image.h"
#include "firmware/firmware_image.h"
#include "firmware/loaded_file.h"

namespace kolbix {

constexpr uint32_t ELF_MAX_FILE_SIZE = 32 * 1024 * 1024;

// The code size of the chip the ELF file was built for, when it exists, names a known chip and
// agrees with the image; 0 otherwise. An EEPROM image is left pending in `eeprom` exactly when
// a code size is returned and the ELF file holds EEPROM data.
int32_t crossCheckElf(const LoadedFile& file, const FirmwareImage& image,
                      EepromWriterImage& eeprom);

}  // namespace kolbix
