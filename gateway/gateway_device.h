#pragma once
// The board side of the gateway: finding the one board it serves, reading its stream and
// writing the clients' bytes to it.
#include <cstddef>
#include <cstdint>

#include "gateway/gateway_state.h"

namespace kolbix {

// Keeps an open board that is still attached (it is never swapped for another); otherwise
// closes it and opens the first matching board there is, if any.
void scanForDevice(GatewayState& state);

// Reads every report that is waiting and forwards it to the clients. A read that fails stops
// the reading until the next scan.
void startDeviceReads(GatewayState& state);

// Sends one received chunk as output reports; when one fails or runs out of time, the rest
// of the chunk is dropped. Nothing happens without a board.
void writeToDevice(GatewayState& state, const uint8_t* bytes, size_t count);

void closeDevice(GatewayState& state);

}  // namespace kolbix
