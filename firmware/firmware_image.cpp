#include "firmware/firmware_image.h"

#include <cstring>

namespace kolbix {

void clearImage(FirmwareImage& image) {
    std::memset(image.data, 0xFF, sizeof image.data);
    std::memset(image.present, 0, sizeof image.present);
    image.extendedAddress = 0;
    image.endRecordSeen = false;
    image.byteCount = 0;
}

void getImageBytes(const FirmwareImage& image, int address, int length, uint8_t* out) {
    if (length <= 0)
        return;
    // 64-bit sum: address + length must not wrap into a range that looks valid.
    const int64_t end = static_cast<int64_t>(address) + length;
    if (address < 0 || end > IMAGE_SIZE) {
        std::memset(out, 0xFF, static_cast<size_t>(length));
        return;
    }
    for (int i = 0; i < length; ++i) {
        const int a = address + i;
        out[i] = image.present[a] ? image.data[a] : 0xFF;
    }
}

bool imageHasData(const FirmwareImage& image, int first, int last) {
    if (first < 0 || last < 0 || first >= IMAGE_SIZE || last >= IMAGE_SIZE || first > last) {
        return false;
    }
    // Single bytes up to an address that is a multiple of 8, then 8 marks at a time, then the
    // rest. If `present` itself is so aligned, the range 3 to 20 is scanned as 3 to 7, 8 to 15 and
    // 16 to 20.
    const uint8_t* mark = image.present + first;
    const uint8_t* end = image.present + last + 1;
    // Word-wide scan: the block test asks this for every block of a pass.
    while (mark < end && (reinterpret_cast<uintptr_t>(mark) & 7) != 0) {
        if (*mark++)
            return true;
    }
    while (end - mark >= 8) {
        uint64_t word;
        // memcpy reads the marks as one word without breaking the aliasing rules.
        std::memcpy(&word, mark, sizeof word);
        if (word != 0)
            return true;
        mark += 8;
    }
    while (mark < end) {
        if (*mark++)
            return true;
    }
    return false;
}

int64_t imageBytesBelow(const FirmwareImage& image, int32_t limit) {
    int64_t bytes = 0;
    for (int32_t a = 0; a < limit && a < IMAGE_SIZE; ++a)
        bytes += image.present[a];
    return bytes;
}

}  // namespace kolbix
