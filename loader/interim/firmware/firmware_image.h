#pragma once
// Interim copy of the firmware image interface, used only until the firmware library provides
// it; the build picks the real header as soon as it exists.
#include <cstdint>
#include <string>

namespace kolbix {

constexpr int IMAGE_SIZE = 262144;

struct FirmwareImage {
    uint8_t data[IMAGE_SIZE];
    uint8_t present[IMAGE_SIZE];
    uint32_t extendedAddress;
    bool endRecordSeen;
    int32_t byteCount;
};

int readHexFile(FirmwareImage& image, const std::string& path);
void getImageBytes(const FirmwareImage& image, int address, int length, uint8_t* out);
bool imageHasData(const FirmwareImage& image, int first, int last);

}  // namespace kolbix
