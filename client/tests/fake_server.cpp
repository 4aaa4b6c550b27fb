/*
 * Runs a scripted conversation with each client that connects over loopback TCP. The constructor
 * starts one thread, which polls for clients, wraps each accepted socket in a FakeConnection and
 * runs the conversation to its end before accepting again. stop() sets a flag, joins that thread
 * and only then closes the listening socket. RefusingPort shares the binding helper but does not
 * listen, so its port can later be handed to a server.
 */
#include "client/tests/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kolbix::testing {

namespace {

int boundLoopbackSocket(uint16_t* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The port stays 0, which lets bind choose a free one; getsockname then reads the choice back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

FakeConnection::~FakeConnection() {
    close();
}

bool FakeConnection::send(const std::string& bytes) {
    size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // One call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error return instead of a SIGPIPE that would end the test program.
        ssize_t count = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += static_cast<size_t>(count);
    }
    return fd_ >= 0;
}

bool FakeConnection::readLine(std::string* line, int waitMs) {
    for (;;) {
        // Buffered bytes are searched before the socket is touched: if "a\nb\n" arrives in one
        // piece, the second call returns "b" without waiting.
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            *line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        if (fd_ < 0)
            return false;
        pollfd entry{fd_, POLLIN, 0};
        // waitMs starts again for each piece received, so it limits silence and not the time for a
        // whole line.
        if (::poll(&entry, 1, waitMs) <= 0)
            return false;
        char bytes[4096];
        ssize_t count = ::recv(fd_, bytes, sizeof bytes, 0);
        if (count <= 0)
            return false;
        pending_.append(bytes, static_cast<size_t>(count));
    }
}

void FakeConnection::pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void FakeConnection::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

FakeServer::FakeServer(Conversation conversation, int boundFd)
    : conversation_(std::move(conversation)) {
    if (boundFd >= 0) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(boundFd, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The server owns the descriptor from here on and closes it in stop().
        listenFd_ = boundFd;
    } else {
        listenFd_ = boundLoopbackSocket(&port_);
    }
    if (listenFd_ >= 0 && ::listen(listenFd_, 16) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    if (listenFd_ >= 0)
        thread_ = std::thread([this] { serve(); });
}

FakeServer::~FakeServer() {
    stop();
}

void FakeServer::stop() {
    // The thread sees the flag after at most one 20 ms poll, or once the running conversation
    // returns. A second call finds nothing left to join or close.
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
}

void FakeServer::serve() {
    while (!stopping_) {
        pollfd entry{listenFd_, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0)
            continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        accepted_ += 1;
        if (noDelay_) {
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        FakeConnection connection(fd);
        conversation_(connection);
    }
}

RefusingPort::RefusingPort() {
    fd_ = boundLoopbackSocket(&port_);
}

// The caller must now close the descriptor; the destructor skips it because fd_ is -1.
int RefusingPort::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace kolbix::testing
