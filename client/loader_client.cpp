#include "client/loader_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base/log.h"
#include "base/retry_eintr.h"

namespace kolbix {

namespace {

constexpr int MAX_WAIT_FAILURES = 12;

sockaddr_in loopbackAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool noPendingError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// A connect that a signal interrupted goes on in the kernel, and calling connect() again
// only answers EALREADY; its outcome is awaited as that of a non-blocking one.
bool finishInterruptedConnect(int fd) {
    pollfd entry{fd, POLLOUT, 0};
    if (retryEintr([&] { return ::poll(&entry, 1, -1); }) < 0)
        return false;
    return (entry.revents & POLLOUT) != 0 && noPendingError(fd);
}

bool connectBlocking(int fd, uint16_t port) {
    sockaddr_in address = loopbackAddress(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return true;
    return errno == EINTR && finishInterruptedConnect(fd);
}

bool setNonBlocking(int fd, bool nonBlocking) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

// Waits for a started connect. Writable alone does not prove success on Linux (a refused
// connect is writable too), so the socket's pending error decides.
bool awaitConnect(int fd, int waitMs, std::FILE* out) {
    pollfd entry{fd, POLLOUT, 0};
    int ready = ::poll(&entry, 1, waitMs);
    if (ready <= 0)
        return false;
    if ((entry.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
        std::fputs("opps, select unknown result - this isn't supposed to happen!!\n", out);
        return false;
    }
    return noPendingError(fd) && (entry.revents & POLLOUT) != 0;
}

bool connectBounded(int fd, uint16_t port, int waitMs, std::FILE* out) {
    if (!setNonBlocking(fd, true))
        return false;
    sockaddr_in address = loopbackAddress(port);
    bool made;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        made = true;
    } else if (errno == EINPROGRESS || errno == EINTR) {
        made = awaitConnect(fd, waitMs, out);
    } else {
        made = false;
    }
    return setNonBlocking(fd, false) && made;
}

// A connection that did not lead to the loader is not used again.
bool takeIfLoader(LoaderClient* client, int fd) {
    ReceiveBuffer buffer(client->settings.receiveBufferSize);
    std::string banner;
    LoaderVersion version;
    if (read_line(fd, &buffer, &banner, client->settings.bannerLimit,
                  client->settings.bannerWaitMs) == 1 &&
        parse_banner(banner, &version)) {
        client->loader_socket = fd;
        client->buffer = std::move(buffer);
        client->loader_version = version;
        return true;
    }
    return false;
}

// The loader answers two request lines that came in one piece with two small replies; with
// delayed acknowledgements here the second waits about 40 ms in the loader's send queue.
// The setting lapses by itself, so it is renewed before every receive. Sockets that are no
// TCP (the tests' socket pairs) simply refuse it.
void acknowledgeAtOnce(int socket) {
    int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void logStatusRequestTime() {
    char when[64] = "";
    std::time_t now = std::time(nullptr);
    if (ctime_r(&now, when) == nullptr)
        when[0] = '\0';
    std::string text = when;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    logLine("send: status - at %s", text.c_str());
}

}  // namespace

LoaderClient::~LoaderClient() {
    if (loader_socket >= 0)
        ::close(loader_socket);
}

bool init_network() {
    return true;
}

ConnectResult connect_loader(LoaderClient* client) {
    const ClientSettings& settings = client->settings;
    for (uint16_t port : settings.ports) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return ConnectResult::NoSocket;
        bool connected;
        if (settings.boundedConnect) {
            connected = connectBounded(fd, port, settings.connectWaitMs, client->out);
        } else {
            logLine("trying port %d", port);
            connected = connectBlocking(fd, port);
        }
        if (!connected) {
            ::close(fd);
            if (settings.boundedConnect)
                return ConnectResult::NotFound;
            continue;
        }
        if (takeIfLoader(client, fd))
            return ConnectResult::Found;
        ::close(fd);
    }
    return ConnectResult::NotFound;
}

int read_line(int socket, ReceiveBuffer* buffer, std::string* text, size_t limit, int wait_ms) {
    int waitFailures = 0;
    for (;;) {
        if (buffer->takeLine(text, limit))
            return 1;
        if (buffer->full())
            return 0;
        pollfd entry{socket, POLLIN, 0};
        int ready = ::poll(&entry, 1, wait_ms);
        if (ready == 0)
            return 0;
        if (ready < 0) {
            if (++waitFailures >= MAX_WAIT_FAILURES)
                return 0;
            continue;
        }
        acknowledgeAtOnce(socket);
        ssize_t count =
            retryEintr([&] { return ::recv(socket, buffer->freeSpace(), buffer->freeCount(), 0); });
        if (count <= 0)
            return 0;
        buffer->added(static_cast<size_t>(count));
    }
}

int read_line(LoaderClient* client, std::string* text, size_t limit, int wait_ms) {
    if (client->loader_socket < 0)
        return 0;
    return read_line(client->loader_socket, &client->buffer, text, limit, wait_ms);
}

bool send_text(LoaderClient* client, const std::string& text) {
    if (client->loader_socket < 0)
        return false;
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t count = retryEintr([&] {
            return ::send(client->loader_socket, text.data() + sent, text.size() - sent,
                          MSG_NOSIGNAL);
        });
        if (count <= 0)
            return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

bool read_status(LoaderClient* client) {
    if (client->settings.tool == ClientTool::Reboot)
        logStatusRequestTime();
    // A failed send shows up as the missing report below.
    send_text(client, "status\n");
    std::string line;
    for (;;) {
        if (read_line(client, &line, client->settings.statusLineLimit,
                      client->settings.statusLineWaitMs) == 0) {
            return false;
        }
        if (line == "EOT")
            return true;
        apply_status_line(line, &client->loader_status);
    }
}

void shutdown_loader(LoaderClient* client) {
    if (client->loader_socket < 0)
        return;
    ::shutdown(client->loader_socket, SHUT_RDWR);
    ::close(client->loader_socket);
    client->loader_socket = -1;
}

}  // namespace kolbix
