#pragma once
// The gateway's TCP ports, tried in this order; clients find the gateway by its banner.
#include <array>
#include <cstdint>
#include <functional>

namespace kolbix {

constexpr std::array<uint16_t, 6> GATEWAY_PORTS = {28541, 4984, 18924, 16924, 27183, 31091};

// The first port of GATEWAY_PORTS that tryBind accepts, or 0 when it accepts none. Stops at
// the first success, so the later ports are never touched.
uint16_t chooseGatewayPort(const std::function<bool(uint16_t port)>& tryBind);

}  // namespace kolbix
