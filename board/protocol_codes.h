#pragma once
// Values the loader, the tools and the board simulator must agree on byte for byte.
#include <cstdint>

namespace kolbix {

// Write-report address that makes a bootloader leave and run the program in its flash.
constexpr uint32_t REBOOT_ADDRESS = 0xFFFFFF;

// Write-report address that makes a bootloader run the updater just written. Far above any
// flash address (the largest chip has 512 KiB), so it can never be taken for a block.
constexpr uint32_t UPDATER_START_CODE = 0xC0DEB002;

// The 4 bytes after report id 0 of the 5-byte feature report that asks a running board's
// vendor HID interface to jump into its bootloader. Chosen so that no plausible stream or
// configuration byte pattern matches it by accident.
constexpr uint8_t HID_REBOOT_CODE[4] = {0xA9, 0x45, 0xC2, 0x6B};

}  // namespace kolbix
