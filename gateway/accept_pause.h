#pragma once
// Accepting rests for a moment after running out of descriptors or memory (acceptClients);
// the main loop's wait ends in time for the next try, which every system's loop makes.
#include "gateway/gateway_state.h"

namespace kolbix {

// The wait of a pass: timeoutMs (-1: without limit), or less while accepting rests.
int waitLimit(const GatewayState& state, int timeoutMs);

// Takes up accepting again once its rest is over; it rests again if means are still short.
void retryAcceptingWhenDue(GatewayState& state);

}  // namespace kolbix
