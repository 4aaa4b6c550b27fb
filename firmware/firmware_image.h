#pragma once
// The one in-memory copy of the firmware that is to be written into a board. Only the HEX
// reader fills it; everything else reads it through the two functions below, which never hand
// out an absent byte as anything but 0xFF, the value of erased flash.
#include <cstdint>

namespace kolbix {

constexpr int IMAGE_SIZE = 262144;

struct FirmwareImage {
    uint8_t data[IMAGE_SIZE];     // byte for flash address a; 0xFF where the file gave none
    uint8_t present[IMAGE_SIZE];  // 1 where a data record stored the byte
    uint32_t extendedAddress;     // offset of the latest extended address record
    bool endRecordSeen;
    int32_t byteCount;  // sum of the data records' counts, overlaps counted each time
};

// Empties the image: every byte absent (0xFF), all counters back to 0.
void clearImage(FirmwareImage& image);

// Copies `length` bytes from `address` on, absent bytes as 0xFF. A range that does not lie
// wholly inside the image yields 0xFF for every byte; nothing is written when length <= 0.
void getImageBytes(const FirmwareImage& image, int address, int length, uint8_t* out);

// True when a byte of the inclusive range first..last is present. A range that reaches outside
// the image, or is reversed, answers false without looking.
bool imageHasData(const FirmwareImage& image, int first, int last);

// The bytes the image holds below `limit` (a board's code size): what a pass writes of it.
int64_t imageBytesBelow(const FirmwareImage& image, int32_t limit);

}  // namespace kolbix
