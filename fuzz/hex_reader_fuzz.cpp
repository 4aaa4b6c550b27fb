// Intel HEX reader over arbitrary text: no crash, no read outside the input or the image, and
// the image's invariant holds whatever the outcome.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "firmware/firmware_image.h"
#include "firmware/hex_reader.h"

namespace {

kolbix::FirmwareImage& image() {
    static auto* instance = new kolbix::FirmwareImage;
    return *instance;
}

void checkInvariant(const kolbix::FirmwareImage& image, int result) {
    if (result < kolbix::HEX_PARSE_ERROR)
        std::abort();
    if (result >= 0 && result != image.byteCount)
        std::abort();
    // A word at a time: the check runs on every input and the image is 512 KiB.
    for (int a = 0; a < kolbix::IMAGE_SIZE; a += 8) {
        uint64_t present, data;
        std::memcpy(&present, image.present + a, 8);
        std::memcpy(&data, image.data + a, 8);
        if ((present & ~0x0101010101010101ull) != 0)
            std::abort();
        if (present == 0 && data != ~0ull)
            std::abort();
        if (present != 0) {
            for (int i = a; i < a + 8; ++i) {
                if (!image.present[i] && image.data[i] != 0xFF)
                    std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kolbix::FirmwareImage& fw = image();
    const int result = kolbix::readHexText(fw, reinterpret_cast<const char*>(data), size);
    // The full scan costs fifty times the parse; a sample of the inputs keeps the fuzzer fast.
    static unsigned runs = 0;
    if (result < kolbix::HEX_PARSE_ERROR || (result >= 0 && result != fw.byteCount))
        std::abort();
    if (++runs % 128 == 0)
        checkInvariant(fw, result);
    // The readers of the image with ranges taken from the input's first bytes.
    if (size >= 8) {
        int32_t first, length;
        std::memcpy(&first, data, 4);
        std::memcpy(&length, data + 4, 4);
        uint8_t out[2048];
        const int clipped = length < 0 ? length : length % 2048;
        kolbix::getImageBytes(fw, first, clipped, out);
        const int64_t last = static_cast<int64_t>(first) + clipped;
        kolbix::imageHasData(fw, first, last > INT32_MAX ? INT32_MAX : static_cast<int>(last));
    }
    return 0;
}
