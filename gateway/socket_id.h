#pragma once
// A socket as the system numbers it: a descriptor on Linux, a Winsock SOCKET on Windows. Both
// fit, and an invalid one (-1, INVALID_SOCKET) reads as NO_SOCKET.
#include <cstdint>

namespace kolbix {

using SocketId = std::intptr_t;
constexpr SocketId NO_SOCKET = -1;

}  // namespace kolbix
