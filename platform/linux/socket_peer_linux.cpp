#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

#include "platform/linux/peer_uid_linux.h"
#include "platform/socket_peer.h"

namespace kolbix::platform {

namespace {

// The kernel's TCP states (include/net/tcp_states.h) in which a socket still has its owner.
// TIME_WAIT and request sockets carry uid 0 whoever made them, and a listener is not a peer.
constexpr uint8_t STATES_WITH_OWNER[] = {
    1,   // ESTABLISHED
    4,   // FIN_WAIT1
    5,   // FIN_WAIT2
    8,   // CLOSE_WAIT
    9,   // LAST_ACK
    11,  // CLOSING
};

// A socket its program has closed may live on as a timewait socket, marked by this timer
// ("timewait" in ss) and reported with uid 0 whoever made it; its state can still read
// FIN_WAIT2.
constexpr uint8_t TIMEWAIT_TIMER = 3;

struct TcpEnds {
    sockaddr_in local{};
    sockaddr_in peer{};
};

class FdCloser {
  public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

  private:
    int fd_;
};

bool isTcpStream(int fd) {
    int type = 0;
    int protocol = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return false;
    length = sizeof protocol;
    return ::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) == 0 &&
           protocol == IPPROTO_TCP;
}

bool ipv4Address(int fd, bool peer, sockaddr_in* address) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto* raw = reinterpret_cast<sockaddr*>(&storage);
    int result = peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length);
    if (result != 0 || storage.ss_family != AF_INET || length < sizeof(sockaddr_in))
        return false;
    *address = *reinterpret_cast<const sockaddr_in*>(&storage);
    return true;
}

bool connectedTcpEnds(int fd, TcpEnds* ends) {
    return fd >= 0 && isTcpStream(fd) && ipv4Address(fd, false, &ends->local) &&
           ipv4Address(fd, true, &ends->peer);
}

// An exact lookup (no dump) of the socket whose own end is the connection's remote end.
bool sendPeerLookup(int netlink, const TcpEnds& ends, uint32_t sequence) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = sequence;
    inet_diag_req_v2& request = message.request;
    request.sdiag_family = AF_INET;
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0U;
    request.id.idiag_sport = ends.peer.sin_port;
    request.id.idiag_dport = ends.local.sin_port;
    request.id.idiag_src[0] = ends.peer.sin_addr.s_addr;
    request.id.idiag_dst[0] = ends.local.sin_addr.s_addr;
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent = ::sendto(netlink, &message, sizeof message, 0,
                            reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    return sent == static_cast<ssize_t>(sizeof message);
}

bool stateHasOwner(uint8_t state) {
    for (uint8_t candidate : STATES_WITH_OWNER) {
        if (state == candidate)
            return true;
    }
    return false;
}

// An address of the answer as IPv4: plain, or IPv4-mapped (::ffff:a.b.c.d) when the socket
// is an IPv6 one.
bool sameIpv4(uint8_t family, const __be32 (&address)[4], in_addr_t expected) {
    if (family == AF_INET)
        return address[0] == expected;
    return family == AF_INET6 && address[0] == 0 && address[1] == 0 &&
           address[2] == htonl(0xFFFF) && address[3] == expected;
}

// The kernel may fall back to a listener on the same port; only the peer itself counts. A
// client that reached 127.0.0.1 from an IPv6 socket (dual-stack programs do by default) is
// found by the IPv4 lookup all the same, but reported as the IPv6 socket it is.
bool answerIsPeer(const inet_diag_msg& answer, const TcpEnds& ends) {
    return answer.id.idiag_sport == ends.peer.sin_port &&
           answer.id.idiag_dport == ends.local.sin_port &&
           sameIpv4(answer.idiag_family, answer.id.idiag_src, ends.peer.sin_addr.s_addr) &&
           sameIpv4(answer.idiag_family, answer.id.idiag_dst, ends.local.sin_addr.s_addr) &&
           stateHasOwner(answer.idiag_state);
}

bool receivePeerOwner(int netlink, const TcpEnds& ends, uint32_t sequence, uid_t* uid) {
    alignas(nlmsghdr) char buffer[8192];
    // The kernel answers while sendto runs, so the reply is already queued: never wait.
    ssize_t received = ::recv(netlink, buffer, sizeof buffer, MSG_DONTWAIT);
    if (received <= 0)
        return false;
    const size_t size = static_cast<size_t>(received);
    for (size_t offset = 0; offset + sizeof(nlmsghdr) <= size;) {
        const auto* header = reinterpret_cast<const nlmsghdr*>(buffer + offset);
        if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > size - offset)
            return false;
        offset += NLMSG_ALIGN(header->nlmsg_len);
        if (header->nlmsg_seq != sequence)
            continue;
        // NLMSG_ERROR (ENOENT when no such socket exists) or anything else: no owner.
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return false;
        const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        if (!answerIsPeer(*answer, ends) || answer->idiag_timer == TIMEWAIT_TIMER)
            return false;
        *uid = answer->idiag_uid;
        return true;
    }
    return false;
}

}  // namespace

bool findPeerUid(int connectedFd, uid_t* uid) {
    TcpEnds ends;
    if (uid == nullptr || !connectedTcpEnds(connectedFd, &ends))
        return false;
    int netlink = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (netlink < 0)
        return false;
    FdCloser closer(netlink);
    const uint32_t sequence = 1;
    return sendPeerLookup(netlink, ends, sequence) &&
           receivePeerOwner(netlink, ends, sequence, uid);
}

PeerOwner peerOwner(std::intptr_t connectedSocket) {
    uid_t uid = 0;
    if (connectedSocket < 0 || connectedSocket > INT_MAX ||
        !findPeerUid(static_cast<int>(connectedSocket), &uid))
        return PeerOwner::Unknown;
    return uid == ::geteuid() ? PeerOwner::Ours : PeerOwner::AnotherUser;
}

bool peerIsSameUser(std::intptr_t connectedSocket) {
    return peerOwner(connectedSocket) == PeerOwner::Ours;
}

}  // namespace kolbix::platform
