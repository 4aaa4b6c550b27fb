/*
 * Compares the listed vendor and product ids first, and asks the HID layer about a device only
 * when both match.
 */
#include "gateway/device_match.h"

#include <algorithm>

namespace kolbix {

bool isGatewayDevice(platform::HidOps& hid, const platform::HidDeviceInfo& device) {
    if (device.vendorId != GATEWAY_VENDOR_ID) {
        return false;
    }
    if (std::find(GATEWAY_PRODUCT_IDS.begin(), GATEWAY_PRODUCT_IDS.end(), device.productId) ==
        GATEWAY_PRODUCT_IDS.end()) {
        return false;
    }
    // describe() gets a pointer it may write through, so it works on a copy.
    platform::HidDeviceInfo described = device;
    if (!hid.describe(&described)) {
        return false;
    }
    platform::HidCapabilities caps;
    if (!hid.identify(described, &caps)) {
        return false;
    }
    return caps.usagePage == GATEWAY_USAGE_PAGE;
}

}  // namespace kolbix
