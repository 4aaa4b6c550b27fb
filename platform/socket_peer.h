#pragma once
// Who is at the other end of a loopback TCP connection. The loader's remote control and the
// gateway listen on 127.0.0.1, where every local user can connect; they serve only programs
// of their own user. The kernel's socket diagnostics (NETLINK_SOCK_DIAG, inet_diag) tell the
// uid that owns the peer's socket.
#include <sys/types.h>

namespace kolbix::platform {

// The uid that owns the socket at the other end of the connected IPv4 TCP socket
// `connectedFd`, found by an exact inet_diag lookup of the peer's address and port; the peer
// may be an IPv6 socket that connected to the IPv4-mapped address. False
// when it cannot be told: not a connected IPv4 TCP socket, a peer that is not on this
// machine or has gone (or lingers as a timewait socket, which keeps no owner), or no socket
// diagnostics in the kernel. Never blocks.
bool findPeerUid(int connectedFd, uid_t* uid);

enum class PeerOwner { Ours, AnotherUser, Unknown };

// Whether the peer's socket belongs to this process's effective uid, to another uid, or to an
// owner that cannot be told (see findPeerUid), so that a refusal can say which it was.
PeerOwner peerOwner(int connectedFd);

// True only when the peer's socket belongs to this process's effective uid. A peer whose owner
// cannot be told counts as another user's: a wrong refusal costs a retry, a wrong admission
// hands the board to a stranger.
bool peerIsSameUser(int connectedFd);

}  // namespace kolbix::platform
