#pragma once
// The EEPROM writer transfer: the writer image goes to flash address 0 upwards, one block per
// write report, before the flash pass writes the firmware over it.
#include <cstdint>
#include <vector>

namespace kolbix {

struct EepromWriterImage;

// Write reports the waiting image takes on a board of this block size; 0 when none waits.
int32_t eepromWriterBlockCount(const EepromWriterImage& image, int32_t blockSize);

// The address and bytes of the image's next block, advancing eepromWritePos; false once the
// whole image has been handed out. The last block carries the image's tail and the buffer's
// following bytes, as the writer program ignores everything after its data.
bool nextEepromWriterBlock(EepromWriterImage& image, int32_t blockSize, uint32_t* address,
                           std::vector<uint8_t>* bytes);

}  // namespace kolbix
