#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "base/retry_eintr.h"
#include "platform/instance_socket.h"

namespace kolbix::platform {

namespace {

bool abstractAddress(const std::string& name, sockaddr_un* address, socklen_t* length) {
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (name.empty() || name.size() + 1 > sizeof address->sun_path)
        return false;
    // sun_path[0] stays NUL: the name is abstract, and its length is the address length.
    std::memcpy(address->sun_path + 1, name.data(), name.size());
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

int newSocket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// The holder is asked through a connection of its own: the kernel hands the connecting side
// the credentials the listener had when it called listen(), which a holder cannot forge. A
// holder that only bound the name refuses the connection and stays Unknown.
NameHolder askHolder(const sockaddr_un& address, socklen_t length) {
    int probe = newSocket();
    if (probe < 0)
        return NameHolder::Unknown;
    NameHolder holder = NameHolder::Unknown;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        ::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
        size == sizeof credentials) {
        holder = credentials.uid == ::geteuid() ? NameHolder::SameUser : NameHolder::AnotherUser;
    }
    ::close(probe);
    return holder;
}

}  // namespace

NameHolder holdAbstractName(const std::string& name, int* listener) {
    *listener = -1;
    sockaddr_un address;
    socklen_t length = 0;
    if (!abstractAddress(name, &address, &length))
        return NameHolder::Unknown;
    int fd = newSocket();
    if (fd < 0)
        return NameHolder::Unknown;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        if (::listen(fd, SOMAXCONN) == 0) {
            *listener = fd;
            return NameHolder::Us;
        }
        ::close(fd);
        return NameHolder::Unknown;
    }
    bool taken = errno == EADDRINUSE;
    ::close(fd);
    return taken ? askHolder(address, length) : NameHolder::Unknown;
}

void dropWaitingConnections(int listener) {
    for (;;) {
        int connection =
            retryEintr([&] { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); });
        if (connection < 0)
            return;
        ::close(connection);
    }
}

}  // namespace kolbix::platform
