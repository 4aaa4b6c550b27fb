#pragma once
// Who is at the other end of a loopback TCP connection. The loader's remote control and the
// gateway listen on 127.0.0.1, where every local user can connect; they serve only programs
// of their own user. Each system tells the owner of the peer's socket its own way.
#include <cstdint>

namespace kolbix::platform {

enum class PeerOwner { Ours, AnotherUser, Unknown };

// Whether the socket at the other end of the connected IPv4 TCP socket `connectedSocket` (the
// system's own number for it: a descriptor, or a Winsock SOCKET) belongs to this process's
// user, to another user, or to an owner that cannot be told (not a connected IPv4 TCP socket,
// a peer that is not on this machine or has gone), so that a refusal can say which it was.
// Never blocks.
PeerOwner peerOwner(std::intptr_t connectedSocket);

// True only when the peer's socket belongs to this process's user. A peer whose owner cannot
// be told counts as another user's: a wrong refusal costs a retry, a wrong admission hands
// the board to a stranger.
bool peerIsSameUser(std::intptr_t connectedSocket);

}  // namespace kolbix::platform
