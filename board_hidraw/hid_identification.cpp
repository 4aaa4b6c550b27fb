#include "board_hidraw/hid_identification.h"

#include "board/board_catalogue.h"
#include "board/board_ids.h"

namespace kolbix {

namespace {

// Only for this model does the usage of the output value have to match as well.
constexpr uint16_t MODEL_27 = 27;
constexpr uint16_t MODEL_27_OUTPUT_USAGE = 0x2D;

bool hasBootloaderOutputValue(const platform::HidCapabilities& caps) {
    if (caps.outputValueUsages.size() != 1) {
        return false;
    }
    return caps.usage != MODEL_27 || caps.outputValueUsages[0] == MODEL_27_OUTPUT_USAGE;
}

bool isBootloaderCollection(const platform::HidCapabilities& caps) {
    return caps.usagePage == BOOTLOADER_USAGE_PAGE && isBoardModel(caps.usage);
}

BootloaderMatch matchOfCapabilities(const platform::HidCapabilities& caps) {
    if (!hasBootloaderOutputValue(caps)) {
        return BootloaderMatch::OtherOutputValue;
    }
    if (!isBootloaderCollection(caps)) {
        return BootloaderMatch::OtherCollection;
    }
    return BootloaderMatch::Bootloader;
}

}  // namespace

BootloaderIdentity identifyBootloader(platform::HidOps& hid, platform::HidDeviceInfo* info) {
    BootloaderIdentity found;
    if (info->vendorId != BOARD_VENDOR_ID || info->productId != BOOTLOADER_PRODUCT_ID) {
        found.match = BootloaderMatch::OtherIds;
    } else if (!hid.describe(info)) {
        found.match = BootloaderMatch::DescriptorUnreadable;
    } else if (!hid.identify(*info, &found.caps)) {
        found.match = BootloaderMatch::DescriptorUnparsed;
    } else {
        found.match = matchOfCapabilities(found.caps);
    }
    return found;
}

}  // namespace kolbix
