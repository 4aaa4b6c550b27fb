// The peer check on Windows: the TCP table's owning process of the peer's end, and the user
// in that process's token, against this process's user.
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <iphlpapi.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <cstring>
#include <vector>

#include "platform/socket_peer.h"
#include "platform/windows/peer_owner_windows.h"

namespace kolbix::platform {

namespace {

bool ipv4End(SOCKET socket, bool peer, sockaddr_in* address) {
    sockaddr_storage storage{};
    int length = sizeof storage;
    auto* raw = reinterpret_cast<sockaddr*>(&storage);
    int result = peer ? ::getpeername(socket, raw, &length) : ::getsockname(socket, raw, &length);
    if (result != 0 || storage.ss_family != AF_INET ||
        length < static_cast<int>(sizeof(sockaddr_in))) {
        return false;
    }
    std::memcpy(address, &storage, sizeof *address);
    return true;
}

// The table in one piece: it can grow between asking for its size and reading it.
bool readTable(ULONG family, std::vector<unsigned char>* table) {
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD result = ::GetExtendedTcpTable(table->empty() ? nullptr : table->data(), &size, FALSE,
                                             family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (result == NO_ERROR && !table->empty()) {
            return true;
        }
        if (result != ERROR_INSUFFICIENT_BUFFER && result != NO_ERROR) {
            return false;
        }
        table->resize(size + 1024);
        size = static_cast<DWORD>(table->size());
    }
    return false;
}

void addIpv4Rows(const std::vector<unsigned char>& table, std::vector<TcpOwnerRow>* rows) {
    const auto* owners = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < owners->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = owners->table[i];
        rows->push_back({row.dwState, row.dwLocalAddr, static_cast<uint16_t>(row.dwLocalPort),
                         row.dwRemoteAddr, static_cast<uint16_t>(row.dwRemotePort),
                         row.dwOwningPid});
    }
}

// ::ffff:a.b.c.d, the form in which a dual-stack socket holds an IPv4 address.
bool mappedIpv4(const UCHAR (&address)[16], uint32_t* ipv4) {
    static const UCHAR PREFIX[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(address, PREFIX, sizeof PREFIX) != 0) {
        return false;
    }
    std::memcpy(ipv4, address + 12, sizeof *ipv4);
    return true;
}

void addMappedIpv6Rows(const std::vector<unsigned char>& table, std::vector<TcpOwnerRow>* rows) {
    const auto* owners = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < owners->dwNumEntries; ++i) {
        const MIB_TCP6ROW_OWNER_PID& row = owners->table[i];
        TcpOwnerRow mapped{row.dwState,
                           0,
                           static_cast<uint16_t>(row.dwLocalPort),
                           0,
                           static_cast<uint16_t>(row.dwRemotePort),
                           row.dwOwningPid};
        if (mappedIpv4(row.ucLocalAddr, &mapped.localAddress) &&
            mappedIpv4(row.ucRemoteAddr, &mapped.remoteAddress)) {
            rows->push_back(mapped);
        }
    }
}

bool tokenUser(HANDLE process, std::vector<uint8_t>* sid) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) {
        return false;
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    bool read = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    ::CloseHandle(token);
    if (!read) {
        return false;
    }
    PSID user = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    if (!::IsValidSid(user)) {
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(user);
    sid->assign(bytes, bytes + ::GetLengthSid(user));
    return true;
}

class SystemPeerOwnerCalls final : public PeerOwnerCalls {
  public:
    bool connectionEnds(std::intptr_t connectedSocket, LoopbackEnds* ends) override {
        auto socket = static_cast<SOCKET>(connectedSocket);
        sockaddr_in local{};
        sockaddr_in peer{};
        if (!ipv4End(socket, false, &local) || !ipv4End(socket, true, &peer)) {
            return false;
        }
        *ends = {local.sin_addr.s_addr, local.sin_port, peer.sin_addr.s_addr, peer.sin_port};
        return true;
    }

    bool tcpConnections(TcpTable which, std::vector<TcpOwnerRow>* rows) override {
        std::vector<unsigned char> table;
        if (which == TcpTable::Ipv4) {
            if (!readTable(AF_INET, &table)) {
                return false;
            }
            addIpv4Rows(table, rows);
            return true;
        }
        // A system without IPv6 has no such table.
        if (!readTable(AF_INET6, &table)) {
            return false;
        }
        addMappedIpv6Rows(table, rows);
        return true;
    }

    bool processUser(uint32_t processId, std::vector<uint8_t>* sid) override {
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
        if (process == nullptr) {
            return false;  // another user's process, for a user without the right to look
        }
        bool found = tokenUser(process, sid);
        ::CloseHandle(process);
        return found;
    }

    bool ownUser(std::vector<uint8_t>* sid) override {
        return tokenUser(::GetCurrentProcess(), sid);
    }
};

}  // namespace

PeerOwner peerOwner(std::intptr_t connectedSocket) {
    SystemPeerOwnerCalls calls;
    return lookUpPeerOwner(calls, connectedSocket);
}

bool peerIsSameUser(std::intptr_t connectedSocket) {
    return peerOwner(connectedSocket) == PeerOwner::Ours;
}

}  // namespace kolbix::platform
