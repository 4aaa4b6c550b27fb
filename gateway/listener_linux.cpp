#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "gateway/gateway_ports.h"
#include "gateway/listener.h"

namespace kolbix {

namespace {

bool bindLoopback(int socket, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int largestListenBacklog() {
    // listen() silently caps the backlog at this value, so asking for it is asking for the most.
    std::ifstream limit("/proc/sys/net/core/somaxconn");
    long value = 0;
    if (limit >> value && value > 0 && value <= 0x7fffffff) {
        return static_cast<int>(value);
    }
    return SOMAXCONN;
}

}  // namespace

ListenerResult openListener(Listener* listener) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        return ListenerResult::NoSocket;
    }
    // Lets a restarted gateway take its port back while old connections linger in TIME_WAIT;
    // on Linux it never lets two listeners share a port.
    int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);

    uint16_t port =
        chooseGatewayPort([fd](uint16_t candidate) { return bindLoopback(fd, candidate); });
    if (port == 0) {
        ::close(fd);
        return ListenerResult::NoFreePort;
    }
    if (::listen(fd, largestListenBacklog()) != 0) {
        ::close(fd);
        return ListenerResult::ListenFailed;
    }
    listener->socket = fd;
    listener->port = port;
    return ListenerResult::Ok;
}

}  // namespace kolbix
