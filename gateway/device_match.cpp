#include "gateway/device_match.h"

#include <algorithm>

#include "platform/hid_descriptor.h"

namespace kolbix {

bool isGatewayDevice(const platform::HidDeviceInfo& device) {
    if (device.vendorId != GATEWAY_VENDOR_ID) {
        return false;
    }
    if (std::find(GATEWAY_PRODUCT_IDS.begin(), GATEWAY_PRODUCT_IDS.end(), device.productId) ==
        GATEWAY_PRODUCT_IDS.end()) {
        return false;
    }
    if (!device.descriptorReadable) {
        return false;
    }
    platform::HidCapabilities caps;
    if (!platform::parseReportDescriptor(device.reportDescriptor.data(),
                                         device.reportDescriptor.size(), &caps)) {
        return false;
    }
    return caps.usagePage == GATEWAY_USAGE_PAGE;
}

}  // namespace kolbix
