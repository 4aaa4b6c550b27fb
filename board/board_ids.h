#pragma once
// The USB ids and HID usage pages that tell the boards' devices from every other device on the
// bus: the bootloader's, and the interfaces of a board that runs its own program. Data only, so
// that the tools can include it without linking the boards' protocol.
#include <array>
#include <cstdint>

namespace kolbix {

constexpr uint16_t BOARD_VENDOR_ID = 0x16C0;

// A board in its bootloader: one HID interface of this product, whose top-level collection
// on this usage page has the board model as its usage.
constexpr uint16_t BOOTLOADER_PRODUCT_ID = 0x0478;
constexpr uint16_t BOOTLOADER_USAGE_PAGE = 0xFF9C;

// Products whose serial port takes the reboot request.
constexpr std::array<uint16_t, 2> SERIAL_PRODUCT_IDS = {0x0483, 0x0487};
// Products with a vendor HID interface on this usage page: it takes the reboot request and
// carries the byte stream the gateway serves.
constexpr std::array<uint16_t, 5> VENDOR_HID_PRODUCT_IDS = {0x0482, 0x0484, 0x0485, 0x0486, 0x0488};
constexpr uint16_t VENDOR_HID_USAGE_PAGE = 0xFFC9;
// This product also shows a USB disk, which must be ejected before the board goes away.
constexpr uint16_t PRODUCT_WITH_DISK = 0x0484;

}  // namespace kolbix
