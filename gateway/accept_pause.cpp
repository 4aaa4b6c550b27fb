#include "gateway/accept_pause.h"

#include <algorithm>
#include <chrono>

#include "gateway/gateway_clients.h"

namespace kolbix {

int waitLimit(const GatewayState& state, int timeoutMs) {
    if (!state.acceptPaused) {
        return timeoutMs;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(state.acceptRetryAt -
                                                             std::chrono::steady_clock::now());
    int retryMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    return timeoutMs < 0 ? retryMs : std::min(timeoutMs, retryMs);
}

void retryAcceptingWhenDue(GatewayState& state) {
    if (state.acceptPaused && std::chrono::steady_clock::now() >= state.acceptRetryAt) {
        state.acceptPaused = false;
        acceptClients(state);
    }
}

}  // namespace kolbix
