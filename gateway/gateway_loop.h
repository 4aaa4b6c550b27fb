#pragma once
// One pass of the gateway's single wait: the listener, the hot-plug source, the board and
// every client are waited on together, and everything that is ready is served.
#include "gateway/gateway_state.h"

namespace kolbix {

// Rescans for a board when asked to, waits at most timeoutMs (-1: without limit; less while
// accepting rests after a shortage of descriptors) and serves what became ready.
void runGatewayPass(GatewayState& state, int timeoutMs);

}  // namespace kolbix
