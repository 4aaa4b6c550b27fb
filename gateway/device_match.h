#pragma once
// Which HID devices the gateway serves: the boards' vendor-defined byte stream interface.
#include "platform/devices.h"

namespace kolbix {

// Decided from what the kernel tells without opening the node, so that no other device is
// ever opened. A descriptor that cannot be read or parsed does not match.
bool isGatewayDevice(platform::HidOps& hid, const platform::HidDeviceInfo& device);

}  // namespace kolbix
