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
// the reading until the next scan. Each system reads its own way
// (gateway_device_reads_linux.cpp, gateway_device_reads_windows.cpp).
void startDeviceReads(GatewayState& state);

// Sends one received chunk as output reports; when one fails or runs out of time, the rest
// of the chunk is dropped. Nothing happens without a board.
void writeToDevice(GatewayState& state, const uint8_t* bytes, size_t count);

// Ends the reading of the board, so that its node may be closed.
void stopDeviceReads(GatewayState& state);

void closeDevice(GatewayState& state);

// Takes the hot-plug monitor's waiting events: the next pass looks for a board again.
void takeDeviceChanges(GatewayState& state);

}  // namespace kolbix
