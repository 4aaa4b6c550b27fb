#pragma once
// Which HID devices the gateway serves: the boards' vendor-defined byte stream interface.
#include <array>
#include <cstdint>

#include "platform/devices.h"

namespace kolbix {

constexpr uint16_t GATEWAY_VENDOR_ID = 0x16C0;
constexpr std::array<uint16_t, 5> GATEWAY_PRODUCT_IDS = {0x0482, 0x0484, 0x0485, 0x0486, 0x0488};
constexpr uint16_t GATEWAY_USAGE_PAGE = 0xFFC9;

// Decided from what the kernel tells without opening the node, so that no other device is
// ever opened. A descriptor that cannot be read or parsed does not match.
bool isGatewayDevice(platform::HidOps& hid, const platform::HidDeviceInfo& device);

}  // namespace kolbix
