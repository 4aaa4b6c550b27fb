#include "platform/windows/peer_owner_windows.h"

#include <winsock2.h>
// After winsock2.h, which must come first.
#include <iphlpapi.h>

namespace kolbix::platform {

namespace {

// The states in which a connection's socket still belongs to the program that made it.
bool stateHasOwner(uint32_t state) {
    switch (state) {
        case MIB_TCP_STATE_ESTAB:
        case MIB_TCP_STATE_FIN_WAIT1:
        case MIB_TCP_STATE_FIN_WAIT2:
        case MIB_TCP_STATE_CLOSE_WAIT:
        case MIB_TCP_STATE_CLOSING:
        case MIB_TCP_STATE_LAST_ACK:
            return true;
        default:
            return false;
    }
}

bool isPeerRow(const TcpOwnerRow& row, const LoopbackEnds& ends) {
    return row.localAddress == ends.peerAddress && row.localPort == ends.peerPort &&
           row.remoteAddress == ends.localAddress && row.remotePort == ends.localPort &&
           stateHasOwner(row.state);
}

}  // namespace

uint32_t peerProcessInTable(const std::vector<TcpOwnerRow>& rows, const LoopbackEnds& ends) {
    for (const TcpOwnerRow& row : rows) {
        if (isPeerRow(row, ends)) {
            return row.processId;
        }
    }
    return 0;
}

namespace {

// Most peers are IPv4 sockets; the IPv6 table is read only for the dual-stack rest, as a
// table read costs (under Wine a great deal: it looks for every row's process).
uint32_t peerProcess(PeerOwnerCalls& calls, const LoopbackEnds& ends) {
    for (TcpTable table : {TcpTable::Ipv4, TcpTable::MappedIpv6}) {
        std::vector<TcpOwnerRow> rows;
        uint32_t processId =
            calls.tcpConnections(table, &rows) ? peerProcessInTable(rows, ends) : 0;
        if (processId != 0) {
            return processId;
        }
    }
    return 0;
}

}  // namespace

PeerOwner lookUpPeerOwner(PeerOwnerCalls& calls, std::intptr_t connectedSocket) {
    LoopbackEnds ends;
    if (!calls.connectionEnds(connectedSocket, &ends)) {
        return PeerOwner::Unknown;
    }
    uint32_t processId = peerProcess(calls, ends);
    std::vector<uint8_t> peerUser;
    std::vector<uint8_t> ownUser;
    if (processId == 0 || !calls.processUser(processId, &peerUser) || !calls.ownUser(&ownUser) ||
        peerUser.empty() || ownUser.empty()) {
        return PeerOwner::Unknown;
    }
    return peerUser == ownUser ? PeerOwner::Ours : PeerOwner::AnotherUser;
}

}  // namespace kolbix::platform
