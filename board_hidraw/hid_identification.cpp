#include "board/board_catalogue.h"
#include "board_hidraw/hid_access.h"

namespace kolbix {

namespace {

constexpr uint16_t BOOTLOADER_VENDOR_ID = 0x16C0;
constexpr uint16_t BOOTLOADER_PRODUCT_ID = 0x0478;
constexpr uint16_t BOOTLOADER_USAGE_PAGE = 0xFF9C;
// Only for this model does the usage of the output value have to match as well.
constexpr uint16_t MODEL_27 = 27;
constexpr uint16_t MODEL_27_OUTPUT_USAGE = 0x2D;

}  // namespace

bool isBootloaderId(uint16_t vendorId, uint16_t productId) {
    return vendorId == BOOTLOADER_VENDOR_ID && productId == BOOTLOADER_PRODUCT_ID;
}

bool hasBootloaderOutputValue(const platform::HidCapabilities& caps) {
    if (caps.outputValueUsages.size() != 1) {
        return false;
    }
    return caps.usage != MODEL_27 || caps.outputValueUsages[0] == MODEL_27_OUTPUT_USAGE;
}

bool isBootloaderCollection(const platform::HidCapabilities& caps) {
    return caps.usagePage == BOOTLOADER_USAGE_PAGE && isBoardModel(caps.usage);
}

}  // namespace kolbix
