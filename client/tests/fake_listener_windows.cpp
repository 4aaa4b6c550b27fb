#include <winsock2.h>
#include <ws2tcpip.h>

#include "client/socket_calls.h"
#include "client/tests/fake_listener.h"

namespace kolbix::testing {

namespace {

SOCKET handleOf(int socket) {
    return static_cast<SOCKET>(socket);
}

}  // namespace

int boundLoopbackSocket(uint16_t* port) {
    const int socket = socket_calls::openStream();
    if (socket < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(handleOf(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (*port = boundPort(socket)) == 0) {
        socket_calls::closeSocket(socket);
        return -1;
    }
    return socket;
}

uint16_t boundPort(int socket) {
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(handleOf(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool startListening(int socket) {
    return ::listen(handleOf(socket), 16) == 0;
}

int acceptConnection(int socket) {
    const SOCKET accepted = ::accept(handleOf(socket), nullptr, nullptr);
    return accepted == INVALID_SOCKET ? -1 : static_cast<int>(accepted);
}

void sendWithoutDelay(int socket) {
    BOOL on = TRUE;
    ::setsockopt(handleOf(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                 sizeof on);
}

}  // namespace kolbix::testing
