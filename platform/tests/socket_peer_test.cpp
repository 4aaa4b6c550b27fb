// The peer check on real loopback connections: same user, another user (a child that drops to
// uid 65534, so these cases need root), and sockets whose peer owner cannot be told.
#include "platform/socket_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/peer_uid_linux.h"
#include "platform/tests/timewait.h"

namespace kolbix::platform {
namespace {

constexpr uid_t OTHER_UID = 65534;

// Sole owner of one descriptor, with -1 meaning none. Declaring the moves removes the copies, so
// two objects cannot close the same number.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
        return *this;
    }
    int get() const { return fd_; }
    // Tests call this to close a client at a chosen moment. Going back to -1 keeps the destructor
    // from closing the number again after the kernel has given it to something else.
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// Port and address are stored in network byte order. Port 0 is used for binding, where it asks the
// kernel to choose a free port.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listener on 127.0.0.1 at a free port.
Fd listenOnLoopback(uint16_t* port) {
    // The kernel completes connections into the listen queue by itself, so a test can connect
    // first and accept afterwards in the same thread. getsockname then tells which port was
    // chosen.
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 8) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The caller sees a descriptor of -1 and an untouched port. The half-made listener is
        // closed when it goes out of scope.
        return Fd();
    }
    *port = ntohs(address.sin_port);
    return listener;
}

// A client of the 127.0.0.1 listener: an IPv4 socket, or an IPv6 one that reaches it through
// the IPv4-mapped address, as dual-stack programs (Java's sockets, for one) do.
Fd connectTo(uint16_t port, int family = AF_INET) {
    Fd client(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int result = -1;
    if (family == AF_INET6) {
        // The client's own socket is IPv6 while the accepted end is IPv4, so the two ends of one
        // connection belong to different address families.
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
        result = ::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address = loopback(port);
        result = ::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // Fd cannot be copied, and a conditional expression does not move a local variable by itself,
    // so the move is spelled out. If connecting failed, the socket is closed on return.
    return result == 0 ? std::move(client) : Fd();
}

struct ClientFamily {
    const char* name;
    int family;
};
constexpr ClientFamily CLIENT_FAMILIES[] = {{"IPv4 client", AF_INET},
                                            {"IPv6 client, mapped address", AF_INET6}};

// Waits until a connection is queued. A failed accept gives -1, which the returned Fd carries
// without closing anything.
Fd acceptOne(int listener) {
    return Fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

// Accepts a connection whose client has closed its end before, once that end is a timewait
// socket.
Fd acceptFromClosedClient(int listener, int clientFamily = AF_INET) {
    // A queued connection can still be accepted after its client has closed, and both addresses
    // can still be read from the accepted end.
    Fd accepted = acceptOne(listener);
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t length = sizeof local;
    ::getsockname(accepted.get(), reinterpret_cast<sockaddr*>(&local), &length);
    // The length is both input and output, so it is set again before the second call.
    length = sizeof peer;
    ::getpeername(accepted.get(), reinterpret_cast<sockaddr*>(&peer), &length);
    // The end that closed first leaves the timewait socket, so the client's port goes first and
    // the listener's second. Without the wait, the check could run while the client's end is still
    // in an earlier state.
    waitForTimewait(ntohs(peer.sin_port), ntohs(local.sin_port), clientFamily == AF_INET6);
    return accepted;
}

// The group has to change first, because after setuid the process no longer has the right to
// change it. The process cannot go back, so this is called only in a forked child.
bool dropToOtherUser() {
    return ::setgid(OTHER_UID) == 0 && ::setuid(OTHER_UID) == 0;
}

class SocketPeerTest : public ::testing::Test {
  protected:
    // Each test gets a listener of its own, so no connection left in the queue by one test can be
    // accepted by another.
    void SetUp() override {
        listener_ = listenOnLoopback(&port_);
        ASSERT_GE(listener_.get(), 0);
    }

    Fd listener_;
    uint16_t port_ = 0;
};

TEST_F(SocketPeerTest, ConnectionFromOwnUserIsOurs) {
    for (const ClientFamily& c : CLIENT_FAMILIES) {
        SCOPED_TRACE(c.name);
        Fd client = connectTo(port_, c.family);
        ASSERT_GE(client.get(), 0);
        Fd accepted = acceptOne(listener_.get());
        ASSERT_GE(accepted.get(), 0);

        // Starts from a made-up value, so the comparison below passes only if the call really
        // stores the uid.
        uid_t uid = 12345;
        ASSERT_TRUE(findPeerUid(accepted.get(), &uid));
        EXPECT_EQ(uid, ::geteuid());
        EXPECT_TRUE(peerIsSameUser(accepted.get()));
        // The client's side is asked for plain IPv4 only; for the mapped address just the accepted
        // end is checked.
        if (c.family == AF_INET)
            EXPECT_TRUE(peerIsSameUser(client.get()));  // the same lookup from the client's side
        EXPECT_EQ(peerOwner(accepted.get()), PeerOwner::Ours);
    }
}

TEST_F(SocketPeerTest, ConnectionFromAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client under another uid";
    for (const ClientFamily& c : CLIENT_FAMILIES) {
        SCOPED_TRACE(c.name);
        // Keeps the child connected while the parent looks. Nothing is written to it: closing the
        // parent's write end is the signal.
        int release[2];
        ASSERT_EQ(::pipe(release), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit on every path, so it never returns into the test runner
        // or runs the parent's exit handlers. Its exit code is the only report it makes.
        if (child == 0) {
            // The other user's client: connects, tells whether it takes root's server for its
            // own (it must not), and stays connected until the parent has looked.
            ::close(release[1]);
            if (!dropToOtherUser())
                ::_exit(10);
            Fd client = connectTo(port_, c.family);
            if (client.get() < 0)
                ::_exit(11);
            bool serverLooksOurs = c.family == AF_INET && peerIsSameUser(client.get());
            char byte;
            // Returns at end of file, once no write end is open any more. That is why the child
            // closed its own copy first; with it open, the read would wait forever.
            ssize_t ignored = ::read(release[0], &byte, 1);
            (void)ignored;
            ::_exit(serverLooksOurs ? 12 : 0);
        }
        ::close(release[0]);
        Fd accepted = acceptOne(listener_.get());
        // The answers are stored, not asserted, so that the child is released and reaped before a
        // failed check can leave the test. The uid starts at 0, which differs from the one
        // expected.
        uid_t uid = 0;
        bool found = accepted.get() >= 0 && findPeerUid(accepted.get(), &uid);
        bool same = accepted.get() >= 0 && peerIsSameUser(accepted.get());
        PeerOwner owner = peerOwner(accepted.get());
        ::close(release[1]);
        int status = 0;
        // The child's status is collected even when the lookups went wrong, and its exit code is
        // judged after the parent's own results.
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        EXPECT_TRUE(found);
        EXPECT_EQ(uid, OTHER_UID);
        EXPECT_FALSE(same);
        EXPECT_EQ(owner, PeerOwner::AnotherUser);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "10: setuid, 11: connect, 12: root's server taken as ours";
    }
}

// The kernel reports a closed socket's leftover as owned by uid 0: under a root server another
// user's client that sends and closes at once must not pass for root's own.
TEST_F(SocketPeerTest, AnotherUsersClientThatClosedAtOnceIsNotTakenForOurs) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client under another uid";
    for (const ClientFamily& c : CLIENT_FAMILIES) {
        SCOPED_TRACE(c.name);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!dropToOtherUser())
                ::_exit(10);
            Fd client = connectTo(port_, c.family);
            if (client.get() < 0)
                ::_exit(11);
            // MSG_NOSIGNAL turns a broken connection into an error return where SIGPIPE would kill
            // the child. The _exit that follows skips destructors, and the kernel closes the
            // client's socket.
            ssize_t ignored = ::send(client.get(), "auto:on\n", 8, MSG_NOSIGNAL);
            (void)ignored;
            ::_exit(0);
        }
        int status = 0;
        // Waiting for the child before accepting makes sure the client's end is closed by the time
        // the connection is looked at.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "10: setuid, 11: connect";
        Fd accepted = acceptFromClosedClient(listener_.get(), c.family);
        ASSERT_GE(accepted.get(), 0);
        EXPECT_FALSE(peerIsSameUser(accepted.get()));
        // Unknown, not AnotherUser: once the client's socket is gone, its real owner can no longer
        // be read, and a guess either way would be wrong.
        EXPECT_EQ(peerOwner(accepted.get()), PeerOwner::Unknown);
    }
}

// Sockets whose peer owner cannot be told: the check fails closed.
struct UnknownPeerCase {
    std::string name;
    // The descriptors before the last one are returned only to keep them open during the check,
    // such as the other end of a pipe.
    std::function<std::vector<Fd>(int listener, uint16_t port)> make;  // last one is checked
};

// A braced list would have to copy its elements, which Fd does not allow, so the vector is filled
// by moving.
std::vector<Fd> single(Fd fd) {
    std::vector<Fd> fds;
    fds.push_back(std::move(fd));
    return fds;
}

// Each case that connects to the listener also accepts once, so the queue is empty again for the
// next case. The listener is passed as a duplicate, since the returned Fd closes what it holds and
// the fixture still needs the original.
std::vector<UnknownPeerCase> unknownPeerCases() {
    return {
        {"no descriptor", [](int, uint16_t) { return single(Fd()); }},
        {"a pipe",
         [](int, uint16_t) {
             int ends[2];
             if (::pipe(ends) != 0)
                 return single(Fd());
             std::vector<Fd> fds;
             // The write end goes in first, so the read end is last and is the one checked, while
             // the pipe keeps both its ends.
             fds.emplace_back(ends[1]);
             fds.emplace_back(ends[0]);
             return fds;
         }},
        {"a unix socket pair",
         [](int, uint16_t) {
             int ends[2];
             if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
                 return single(Fd());
             std::vector<Fd> fds;
             fds.emplace_back(ends[1]);
             fds.emplace_back(ends[0]);
             return fds;
         }},
        {"an unconnected TCP socket",
         [](int, uint16_t) { return single(Fd(::socket(AF_INET, SOCK_STREAM, 0))); }},
        {"the listener itself", [](int listener, uint16_t) { return single(Fd(::dup(listener))); }},
        {"a connected UDP socket",
         [](int, uint16_t port) {
             // Connecting a UDP socket only records the peer's address. It therefore has a peer
             // with the listener's port number, but no TCP connection exists behind it.
             Fd udp(::socket(AF_INET, SOCK_DGRAM, 0));
             sockaddr_in address = loopback(port);
             ::connect(udp.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
             return single(std::move(udp));
         }},
        {"a peer that reset the connection before the check",
         [](int listener, uint16_t port) {
             Fd client = connectTo(port);
             // Linger switched on with a timeout of 0 makes the close send a reset in place of the
             // normal shutdown, so no timewait socket is left to wait for.
             linger abort{1, 0};
             ::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
             client.reset();
             return single(acceptOne(listener));
         }},
        {"a peer that closed the connection before the check",
         [](int listener, uint16_t port) {
             Fd client = connectTo(port);
             client.reset();
             // The normal close leaves a timewait socket, so this case accepts through the helper
             // that waits for it, unlike the reset case.
             return single(acceptFromClosedClient(listener));
         }},
        {"an IPv6 peer that closed the connection before the check",
         [](int listener, uint16_t port) {
             Fd client = connectTo(port, AF_INET6);
             client.reset();
             return single(acceptFromClosedClient(listener, AF_INET6));
         }},
    };
}

TEST_F(SocketPeerTest, PeerWithoutKnownOwnerIsNotOurs) {
    for (UnknownPeerCase& c : unknownPeerCases()) {
        SCOPED_TRACE(c.name);
        // Holds all the descriptors until the end of the round, then closes them before the next
        // case is built.
        std::vector<Fd> fds = c.make(listener_.get(), port_);
        int checked = fds.back().get();
        uid_t uid = 4242;
        EXPECT_FALSE(findPeerUid(checked, &uid));
        // Callers can rely on their variable keeping its value when the lookup fails, so a default
        // put there is not lost.
        EXPECT_EQ(uid, 4242u) << "the uid must stay untouched";
        EXPECT_FALSE(peerIsSameUser(checked));
        EXPECT_EQ(peerOwner(checked), PeerOwner::Unknown);
    }
}

}  // namespace
}  // namespace kolbix::platform
