#pragma once
// The loader's calls on its one bootloader device, all through the device tables the state
// holds, so that a headless test can put a simulated board behind exactly the calls the program
// makes.
#include <cstdint>

#include "base/byte_span.h"
#include "loader/core/loader_state.h"

namespace kolbix {

// Searches for a bootloader and opens the first one; null when none can be opened.
HidDevice* openBootloader(LoaderState& state);

// 0 while openDevice is still connected, -1 when it is gone or none is open.
int openDeviceOnline(LoaderState& state);

// Writes `block` (exactly the open board's block size) at `address`; 0, or -1 when no board is
// open, the block has another length, or the board did not take the report.
int writeBlock(LoaderState& state, uint32_t address, ByteSpan block);

// Commands whose only answer is whether the board leaves.
void sendReboot(LoaderState& state);
void sendUpdaterStart(LoaderState& state);

}  // namespace kolbix
