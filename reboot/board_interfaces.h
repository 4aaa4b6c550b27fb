#pragma once
// How the reboot tool asks a board that runs its own program into its bootloader; the boards'
// USB ids are in board/board_ids.h.
#include <cstddef>

namespace kolbix {

constexpr unsigned REBOOT_BAUD_RATE = 134;
constexpr size_t MAX_SERIAL_PATH = 2039;

}  // namespace kolbix
