#include <winsock2.h>

#include "gateway/gateway_ports.h"
#include "gateway/listener.h"

namespace kolbix {

namespace {

bool bindLoopback(SOCKET socket, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool startSocketLibrary() {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 0), &data) == 0;
}

}  // namespace

ListenerResult openListener(Listener* listener) {
    if (!startSocketLibrary()) {
        return ListenerResult::NoSocket;
    }
    SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        return ListenerResult::NoSocket;
    }
    // Windows' SO_REUSEADDR would let the gateway bind a port that another program listens on,
    // and let any other program bind the gateway's own port beside it and take its clients.
    // Exclusive use refuses both; a port that is held goes to the next of the table.
    BOOL exclusive = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);

    uint16_t port =
        chooseGatewayPort([socket](uint16_t candidate) { return bindLoopback(socket, candidate); });
    if (port == 0) {
        ::closesocket(socket);
        return ListenerResult::NoFreePort;
    }
    // SOMAXCONN asks Winsock for the largest backlog it grants.
    if (::listen(socket, SOMAXCONN) != 0) {
        ::closesocket(socket);
        return ListenerResult::ListenFailed;
    }
    listener->socket = static_cast<SocketId>(socket);
    listener->port = port;
    return ListenerResult::Ok;
}

}  // namespace kolbix
