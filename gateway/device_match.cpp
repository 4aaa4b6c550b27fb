#include "gateway/device_match.h"

#include <algorithm>

#include "board/board_ids.h"

namespace kolbix {

bool isGatewayDevice(platform::HidOps& hid, const platform::HidDeviceInfo& device) {
    if (device.vendorId != BOARD_VENDOR_ID) {
        return false;
    }
    if (std::find(VENDOR_HID_PRODUCT_IDS.begin(), VENDOR_HID_PRODUCT_IDS.end(), device.productId) ==
        VENDOR_HID_PRODUCT_IDS.end()) {
        return false;
    }
    platform::HidDeviceInfo described = device;
    if (!hid.describe(&described)) {
        return false;
    }
    platform::HidCapabilities caps;
    if (!hid.identify(described, &caps)) {
        return false;
    }
    return caps.usagePage == VENDOR_HID_USAGE_PAGE;
}

}  // namespace kolbix
