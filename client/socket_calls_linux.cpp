#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/retry_eintr.h"
#include "client/socket_calls.h"

namespace kolbix::socket_calls {

namespace {

sockaddr_in loopbackAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

bool startNetwork() {
    return true;
}

int openStream() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void closeSocket(int socket) {
    ::close(socket);
}

bool setNonBlocking(int socket, bool nonBlocking) {
    int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0)
        return false;
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(socket, F_SETFL, flags) == 0;
}

// A connect that a signal interrupted goes on in the kernel, and calling connect() again only
// answers EALREADY; its outcome is awaited as that of a non-blocking one.
ConnectStart startLoopbackConnect(int socket, uint16_t port) {
    sockaddr_in address = loopbackAddress(port);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return ConnectStart::Connected;
    return errno == EINPROGRESS || errno == EINTR ? ConnectStart::Pending : ConnectStart::Failed;
}

int waitForSocket(int socket, bool forWriting, int waitMs, SocketEvents* events) {
    const short wanted = forWriting ? POLLOUT : POLLIN;
    pollfd entry{socket, wanted, 0};
    const int ready = ::poll(&entry, 1, waitMs);
    events->ready = (entry.revents & wanted) != 0;
    events->failed = (entry.revents & (POLLERR | POLLHUP)) != 0;
    return ready;
}

bool noPendingError(int socket) {
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// The setting lapses by itself, so it is renewed before every receive. Sockets that are no TCP
// (the tests' socket pairs) simply refuse it.
void acknowledgeAtOnce(int socket) {
    int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

long receiveSome(int socket, char* into, size_t count) {
    return retryEintr([&] { return ::recv(socket, into, count, 0); });
}

long sendSome(int socket, const char* from, size_t count) {
    return retryEintr([&] { return ::send(socket, from, count, MSG_NOSIGNAL); });
}

void shutdownBoth(int socket) {
    ::shutdown(socket, SHUT_RDWR);
}

}  // namespace kolbix::socket_calls
