#pragma once
// The owner of a loopback connection's peer on Windows: the TCP table names the process that
// owns each end of a connection (GetExtendedTcpTable), and that process's token names its
// user. The system calls sit behind PeerOwnerCalls, so that the decision can also be tried
// with answers that Wine cannot give, such as another user's process.
#include <cstdint>
#include <vector>

#include "platform/socket_peer.h"

namespace kolbix::platform {

// Addresses and ports in network byte order, as the TCP table keeps them.
struct LoopbackEnds {
    uint32_t localAddress = 0;
    uint16_t localPort = 0;
    uint32_t peerAddress = 0;
    uint16_t peerPort = 0;
};

// One connection of a TCP table; an IPv6 row appears here only when both its ends are
// IPv4-mapped addresses, as a dual-stack socket that reached 127.0.0.1 has them.
struct TcpOwnerRow {
    uint32_t state = 0;  // MIB_TCP_STATE_*
    uint32_t localAddress = 0;
    uint16_t localPort = 0;
    uint32_t remoteAddress = 0;
    uint16_t remotePort = 0;
    uint32_t processId = 0;
};

// The IPv4 connections, or the IPv6 ones between IPv4-mapped addresses.
enum class TcpTable { Ipv4, MappedIpv6 };

class PeerOwnerCalls {
  public:
    virtual bool connectionEnds(std::intptr_t connectedSocket, LoopbackEnds* ends) = 0;
    virtual bool tcpConnections(TcpTable table, std::vector<TcpOwnerRow>* rows) = 0;
    // The user SID in the token of the process, in its binary form; false when the process
    // cannot be opened or its token not read.
    virtual bool processUser(uint32_t processId, std::vector<uint8_t>* sid) = 0;
    virtual bool ownUser(std::vector<uint8_t>* sid) = 0;

  protected:
    ~PeerOwnerCalls() = default;
};

// The process that owns the peer's end: the row whose own end is the connection's remote
// end, pointing back at ours, in a state in which the socket still has its program. 0 when
// there is none (process 0 owns nothing: it stands for a connection in TIME_WAIT).
uint32_t peerProcessInTable(const std::vector<TcpOwnerRow>& rows, const LoopbackEnds& ends);

PeerOwner lookUpPeerOwner(PeerOwnerCalls& calls, std::intptr_t connectedSocket);

}  // namespace kolbix::platform
