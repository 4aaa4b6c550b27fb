#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/retry_eintr.h"
#include "gateway/gateway_socket.h"

namespace kolbix {

namespace {

// MSG_NOSIGNAL: a client that has gone must not take the gateway down with SIGPIPE.
constexpr int SEND_FLAGS = MSG_NOSIGNAL | MSG_DONTWAIT;

bool outOfMeans(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

AcceptResult acceptConnection(SocketId listener, SocketId* accepted) {
    int socket = retryEintr([&] {
        return ::accept4(static_cast<int>(listener), nullptr, nullptr,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
    });
    if (socket >= 0) {
        *accepted = socket;
        return AcceptResult::Accepted;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return AcceptResult::NoneWaiting;
    }
    if (errno == ECONNABORTED) {
        return AcceptResult::Aborted;
    }
    return outOfMeans(errno) ? AcceptResult::OutOfMeans : AcceptResult::Failed;
}

ReceiveResult receiveSome(SocketId socket, uint8_t* buffer, size_t capacity, size_t* count) {
    ssize_t received = ::recv(static_cast<int>(socket), buffer, capacity, MSG_DONTWAIT);
    if (received > 0) {
        *count = static_cast<size_t>(received);
        return ReceiveResult::Data;
    }
    if (received < 0 && (errno == EAGAIN || errno == EINTR)) {
        return ReceiveResult::NothingYet;
    }
    return ReceiveResult::Ended;
}

void sendWithoutWaiting(SocketId socket, const uint8_t* bytes, size_t count) {
    ::send(static_cast<int>(socket), bytes, count, SEND_FLAGS);
}

void closeSocket(SocketId socket) {
    ::close(static_cast<int>(socket));
}

}  // namespace kolbix
