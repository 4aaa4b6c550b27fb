#pragma once
// The ports of the loader's remote control, in the order both sides try them. The loader listens
// on the first one it can bind; the tools look for it in the same order.
#include <array>
#include <cstdint>

namespace kolbix {

constexpr std::array<uint16_t, 6> REMOTE_PORTS = {3149, 25981, 6837, 4782, 5293, 13752};

}  // namespace kolbix
