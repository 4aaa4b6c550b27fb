/*
 * Tries the ports through a callback, so the choice itself touches no socket.
 */
#include "gateway/gateway_ports.h"

namespace kolbix {

uint16_t chooseGatewayPort(const std::function<bool(uint16_t port)>& tryBind) {
    for (uint16_t port : GATEWAY_PORTS) {
        if (tryBind(port)) {
            return port;
        }
    }
    return 0;
}

}  // namespace kolbix
