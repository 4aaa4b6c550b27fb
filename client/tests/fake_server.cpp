#include "client/tests/fake_server.h"

#include <chrono>

#include "client/socket_calls.h"
#include "client/tests/fake_listener.h"

namespace kolbix::testing {

namespace {

// Whether something can be read (or the peer has gone) within waitMs.
bool readableWithin(int socket, int waitMs) {
    socket_calls::SocketEvents events;
    return socket_calls::waitForSocket(socket, false, waitMs, &events) > 0;
}

}  // namespace

FakeConnection::~FakeConnection() {
    close();
}

bool FakeConnection::send(const std::string& bytes) {
    size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        long count = socket_calls::sendSome(fd_, bytes.data() + sent, bytes.size() - sent);
        if (count <= 0)
            return false;
        sent += static_cast<size_t>(count);
    }
    return fd_ >= 0;
}

bool FakeConnection::readLine(std::string* line, int waitMs) {
    for (;;) {
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            *line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        if (fd_ < 0)
            return false;
        if (!readableWithin(fd_, waitMs))
            return false;
        char bytes[4096];
        long count = socket_calls::receiveSome(fd_, bytes, sizeof bytes);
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
        socket_calls::closeSocket(fd_);
    fd_ = -1;
}

FakeServer::FakeServer(Conversation conversation, int boundFd)
    : conversation_(std::move(conversation)) {
    if (boundFd >= 0) {
        port_ = boundPort(boundFd);
        listenFd_ = boundFd;
    } else {
        listenFd_ = boundLoopbackSocket(&port_);
    }
    if (listenFd_ >= 0 && !startListening(listenFd_)) {
        socket_calls::closeSocket(listenFd_);
        listenFd_ = -1;
    }
    if (listenFd_ >= 0)
        thread_ = std::thread([this] { serve(); });
}

FakeServer::~FakeServer() {
    stop();
}

void FakeServer::stop() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listenFd_ >= 0)
        socket_calls::closeSocket(listenFd_);
    listenFd_ = -1;
}

void FakeServer::serve() {
    while (!stopping_) {
        if (!readableWithin(listenFd_, 20))
            continue;
        int fd = acceptConnection(listenFd_);
        if (fd < 0)
            continue;
        accepted_ += 1;
        if (noDelay_)
            sendWithoutDelay(fd);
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
        socket_calls::closeSocket(fd_);
}

}  // namespace kolbix::testing
