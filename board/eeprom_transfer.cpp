/*
 * Hands the writer image out in blocks of full size, with eepromWritePos holding the place between
 * calls.
 */
#include "board/eeprom_transfer.h"

#include <algorithm>
#include <cstring>

#include "firmware/eeprom_image.h"

namespace kolbix {

namespace {

// A length past the buffer can only come from a damaged image; never send beyond it.
int32_t usableLength(const EepromWriterImage& image) {
    return std::clamp(image.eepromImageLength, 0, EEPROM_IMAGE_SIZE);
}

}  // namespace

int32_t eepromWriterBlockCount(const EepromWriterImage& image, int32_t blockSize) {
    if (blockSize <= 0) {
        return 0;
    }
    // Rounds up, so 300 bytes in blocks of 128 take (300 + 127) / 128 = 3 reports.
    return (usableLength(image) + blockSize - 1) / blockSize;
}

bool nextEepromWriterBlock(EepromWriterImage& image, int32_t blockSize, uint32_t* address,
                           std::vector<uint8_t>* bytes) {
    int32_t position = image.eepromWritePos;
    if (blockSize <= 0 || position < 0 || position >= usableLength(image)) {
        return false;
    }
    bytes->assign(static_cast<size_t>(blockSize), 0xFF);
    // A block reaching past the buffer's end copies only what is left there and keeps 0xFF in the
    // rest.
    int32_t available = std::min(blockSize, EEPROM_IMAGE_SIZE - position);
    std::memcpy(bytes->data(), image.eepromImage + position, static_cast<size_t>(available));
    *address = static_cast<uint32_t>(position);
    image.eepromWritePos = position + blockSize;
    return true;
}

}  // namespace kolbix
