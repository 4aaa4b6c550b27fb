#pragma once
// The uid behind a loopback connection's peer, as the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG, inet_diag) tell it; peerOwner() (platform/socket_peer.h) is built on it.
#include <sys/types.h>

namespace kolbix::platform {

// The uid that owns the socket at the other end of the connected IPv4 TCP socket
// `connectedFd`, found by an exact inet_diag lookup of the peer's address and port; the peer
// may be an IPv6 socket that connected to the IPv4-mapped address. False
// when it cannot be told: not a connected IPv4 TCP socket, a peer that is not on this
// machine or has gone (or lingers as a timewait socket, which keeps no owner), or no socket
// diagnostics in the kernel. Never blocks.
bool findPeerUid(int connectedFd, uid_t* uid);

}  // namespace kolbix::platform
