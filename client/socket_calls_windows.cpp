#include <winsock2.h>
#include <ws2tcpip.h>

#include "client/socket_calls.h"

namespace kolbix::socket_calls {

namespace {

SOCKET handleOf(int socket) {
    return static_cast<SOCKET>(socket);
}

sockaddr_in loopbackAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int clampedLength(size_t count) {
    return count > 0x7fffffff ? 0x7fffffff : static_cast<int>(count);
}

}  // namespace

// Winsock counts its starts and wants one cleanup for each; the one start here lasts until the
// process ends, which releases it all the same.
bool startNetwork() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

int openStream() {
    if (!startNetwork())
        return -1;
    // WSA_FLAG_NO_HANDLE_INHERIT: a program started from here does not inherit it.
    const SOCKET socket =
        WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket);
}

void closeSocket(int socket) {
    ::closesocket(handleOf(socket));
}

bool setNonBlocking(int socket, bool nonBlocking) {
    u_long mode = nonBlocking ? 1 : 0;
    return ::ioctlsocket(handleOf(socket), FIONBIO, &mode) == 0;
}

ConnectStart startLoopbackConnect(int socket, uint16_t port) {
    sockaddr_in address = loopbackAddress(port);
    if (::connect(handleOf(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return ConnectStart::Connected;
    return WSAGetLastError() == WSAEWOULDBLOCK ? ConnectStart::Pending : ConnectStart::Failed;
}

// select rather than WSAPoll: WSAPoll of Windows 10 before 2004 reports no failed connect. A
// failed connect shows in the exception set.
int waitForSocket(int socket, bool forWriting, int waitMs, SocketEvents* events) {
    fd_set wanted;
    fd_set failures;
    FD_ZERO(&wanted);
    FD_ZERO(&failures);
    FD_SET(handleOf(socket), &wanted);
    FD_SET(handleOf(socket), &failures);
    timeval limit{waitMs / 1000, (waitMs % 1000) * 1000};
    const int ready = ::select(0, forWriting ? nullptr : &wanted, forWriting ? &wanted : nullptr,
                               &failures, waitMs < 0 ? nullptr : &limit);
    events->ready = ready > 0 && FD_ISSET(handleOf(socket), &wanted);
    events->failed = ready > 0 && FD_ISSET(handleOf(socket), &failures);
    return ready == SOCKET_ERROR ? -1 : ready;
}

bool noPendingError(int socket) {
    int error = 0;
    int length = sizeof error;
    return ::getsockopt(handleOf(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                        &length) == 0 &&
           error == 0;
}

// Windows has no per-receive quick acknowledgement; its delayed ACKs stay as they are.
void acknowledgeAtOnce(int) {}

long receiveSome(int socket, char* into, size_t count) {
    return ::recv(handleOf(socket), into, clampedLength(count), 0);
}

long sendSome(int socket, const char* from, size_t count) {
    return ::send(handleOf(socket), from, clampedLength(count), 0);
}

void shutdownBoth(int socket) {
    ::shutdown(handleOf(socket), SD_BOTH);
}

}  // namespace kolbix::socket_calls
