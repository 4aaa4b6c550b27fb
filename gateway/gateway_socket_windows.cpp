#include <winsock2.h>

#include <climits>

#include "gateway/gateway_socket.h"

namespace kolbix {

namespace {

bool outOfMeans(int error) {
    return error == WSAEMFILE || error == WSAENOBUFS;
}

int chunkLength(size_t count) {
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

}  // namespace

AcceptResult acceptConnection(SocketId listener, SocketId* accepted) {
    SOCKET socket = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    if (socket != INVALID_SOCKET) {
        *accepted = static_cast<SocketId>(socket);
        return AcceptResult::Accepted;
    }
    int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
        return AcceptResult::NoneWaiting;
    }
    if (error == WSAECONNRESET || error == WSAEINTR) {
        return AcceptResult::Aborted;
    }
    return outOfMeans(error) ? AcceptResult::OutOfMeans : AcceptResult::Failed;
}

ReceiveResult receiveSome(SocketId socket, uint8_t* buffer, size_t capacity, size_t* count) {
    int received = ::recv(static_cast<SOCKET>(socket), reinterpret_cast<char*>(buffer),
                          chunkLength(capacity), 0);
    if (received > 0) {
        *count = static_cast<size_t>(received);
        return ReceiveResult::Data;
    }
    if (received == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
        return ReceiveResult::NothingYet;
    }
    return ReceiveResult::Ended;
}

// Windows raises no signal for a connection that has gone; the socket is non-blocking, so a
// send takes what fits and returns.
void sendWithoutWaiting(SocketId socket, const uint8_t* bytes, size_t count) {
    ::send(static_cast<SOCKET>(socket), reinterpret_cast<const char*>(bytes), chunkLength(count),
           0);
}

void closeSocket(SocketId socket) {
    ::closesocket(static_cast<SOCKET>(socket));
}

}  // namespace kolbix
