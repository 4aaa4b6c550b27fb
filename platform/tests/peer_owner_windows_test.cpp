// The Windows peer check's decision against a fake of its system calls: which row of the TCP
// table names the peer's process, and what its token's user makes of it. Wine runs every
// program as one user, so another user's process is only to be had here.
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <gtest/gtest.h>
#include <iphlpapi.h>

#include <map>
#include <string>
#include <vector>

#include "platform/windows/peer_owner_windows.h"

namespace kolbix::platform {
namespace {

constexpr uint32_t LOOPBACK = 0x0100007F;  // 127.0.0.1 in network byte order
constexpr uint32_t OTHER_HOST = 0x0200A8C0;

uint16_t port(uint16_t hostOrder) {
    return htons(hostOrder);
}

// The gateway's end is 127.0.0.1:28541, the peer's 127.0.0.1:50000.
const LoopbackEnds ENDS{LOOPBACK, port(28541), LOOPBACK, port(50000)};

TcpOwnerRow row(uint32_t state, uint16_t localPort, uint16_t remotePort, uint32_t processId,
                uint32_t localAddress = LOOPBACK) {
    return {state, localAddress, port(localPort), LOOPBACK, port(remotePort), processId};
}

TEST(PeerOwnerTable, TheRowWhoseOwnEndIsThePeersNamesItsProcess) {
    struct Case {
        const char* name;
        std::vector<TcpOwnerRow> rows;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"the peer's row among others",
         {row(MIB_TCP_STATE_LISTEN, 28541, 0, 10), row(MIB_TCP_STATE_ESTAB, 28541, 50000, 10),
          row(MIB_TCP_STATE_ESTAB, 50000, 28541, 77)},
         77},
        {"only our own end: it names the gateway, not the peer",
         {row(MIB_TCP_STATE_ESTAB, 28541, 50000, 10)},
         0},
        {"the peer has closed and lingers in TIME_WAIT",
         {row(MIB_TCP_STATE_TIME_WAIT, 50000, 28541, 0)},
         0},
        {"closing but still held by its program",
         {row(MIB_TCP_STATE_FIN_WAIT2, 50000, 28541, 77)},
         77},
        {"the same ports from another address",
         {row(MIB_TCP_STATE_ESTAB, 50000, 28541, 77, OTHER_HOST)},
         0},
        {"the peer's port towards another port of ours",
         {row(MIB_TCP_STATE_ESTAB, 50000, 3149, 77)},
         0},
        {"no rows", {}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(peerProcessInTable(c.rows, ENDS), c.expected) << c.name;
    }
}

class FakePeerCalls : public PeerOwnerCalls {
  public:
    bool connectionEnds(std::intptr_t, LoopbackEnds* ends) override {
        *ends = ENDS;
        return endsKnown;
    }
    bool tcpConnections(TcpTable table, std::vector<TcpOwnerRow>* out) override {
        *out = table == TcpTable::Ipv4 ? rows : mappedRows;
        return tableRead;
    }
    bool processUser(uint32_t processId, std::vector<uint8_t>* sid) override {
        auto found = users.find(processId);
        if (found == users.end()) {
            return false;
        }
        *sid = found->second;
        return true;
    }
    bool ownUser(std::vector<uint8_t>* sid) override {
        *sid = ourUser;
        return !ourUser.empty();
    }

    bool endsKnown = true;
    bool tableRead = true;
    std::vector<TcpOwnerRow> rows{row(MIB_TCP_STATE_ESTAB, 50000, 28541, 77)};
    std::vector<TcpOwnerRow> mappedRows;
    std::map<uint32_t, std::vector<uint8_t>> users;  // the processes that may be opened
    std::vector<uint8_t> ourUser{1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 0xE9, 3};
};

TEST(PeerOwnerLookup, ThePeersTokenUserDecides) {
    const std::vector<uint8_t> ours{1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 0xE9, 3};
    const std::vector<uint8_t> another{1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 0xEA, 3};
    struct Case {
        const char* name;
        void (*arrange)(FakePeerCalls&, const std::vector<uint8_t>&, const std::vector<uint8_t>&);
        PeerOwner expected;
    };
    const std::vector<Case> cases = {
        {"a process of our user",
         [](FakePeerCalls& f, const auto& o, const auto&) { f.users[77] = o; }, PeerOwner::Ours},
        {"a process of another user",
         [](FakePeerCalls& f, const auto&, const auto& a) { f.users[77] = a; },
         PeerOwner::AnotherUser},
        {"a process we may not open", [](FakePeerCalls&, const auto&, const auto&) {},
         PeerOwner::Unknown},
        {"a dual-stack peer, found in the IPv6 table",
         [](FakePeerCalls& f, const auto& o, const auto&) {
             f.users[78] = o;
             f.rows.clear();
             f.mappedRows = {row(MIB_TCP_STATE_ESTAB, 50000, 28541, 78)};
         },
         PeerOwner::Ours},
        {"the peer is not in the table",
         [](FakePeerCalls& f, const auto& o, const auto&) {
             f.users[77] = o;
             f.rows.clear();
         },
         PeerOwner::Unknown},
        {"the tables cannot be read",
         [](FakePeerCalls& f, const auto& o, const auto&) {
             f.users[77] = o;
             f.tableRead = false;
         },
         PeerOwner::Unknown},
        {"not a connected IPv4 socket",
         [](FakePeerCalls& f, const auto& o, const auto&) {
             f.users[77] = o;
             f.endsKnown = false;
         },
         PeerOwner::Unknown},
        {"a token without a user",
         [](FakePeerCalls& f, const auto&, const auto&) { f.users[77] = {}; }, PeerOwner::Unknown},
        {"our own user cannot be told",
         [](FakePeerCalls& f, const auto& o, const auto&) {
             f.users[77] = o;
             f.ourUser.clear();
         },
         PeerOwner::Unknown},
    };
    for (const Case& c : cases) {
        FakePeerCalls calls;
        c.arrange(calls, ours, another);
        EXPECT_EQ(lookUpPeerOwner(calls, 42), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kolbix::platform
