#pragma once
// How the reboot tool recognises the USB interfaces of a board that runs its own program.
#include <cstdint>
#include <vector>

namespace kolbix {

constexpr uint16_t BOARD_VENDOR_ID = 0x16C0;
// Products whose serial port takes the reboot request.
inline const std::vector<uint16_t> SERIAL_PRODUCT_IDS = {0x0483, 0x0487};
// Products with a vendor HID interface that takes the reboot request.
inline const std::vector<uint16_t> HID_PRODUCT_IDS = {0x0482, 0x0484, 0x0485, 0x0486, 0x0488};
constexpr uint16_t REBOOT_USAGE_PAGE = 0xFFC9;
// This product also shows a USB disk, which must be ejected before the board goes away.
constexpr uint16_t PRODUCT_WITH_DISK = 0x0484;
constexpr unsigned REBOOT_BAUD_RATE = 134;
constexpr size_t MAX_SERIAL_PATH = 2039;

}  // namespace kolbix
