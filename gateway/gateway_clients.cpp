/*
 * Accepts TCP clients, passes what they send to the board and copies the board's bytes to them. A
 * client stays in state.clientList from its accept until closeClient, which the receive path calls
 * on end of stream or an error; a failed send drops nobody. When descriptors or memory run short,
 * accepting pauses through fields shared with the main loop, and a closing client lifts the pause.
 */
#include "gateway/gateway_clients.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/retry_eintr.h"
#include "gateway/gateway_device.h"
#include "gateway/zero_bytes.h"
#include "platform/socket_peer.h"

namespace kolbix {

namespace {

// MSG_NOSIGNAL: a client that has gone must not take the gateway down with SIGPIPE.
constexpr int SEND_FLAGS = MSG_NOSIGNAL | MSG_DONTWAIT;

bool outOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// While acceptPaused is set the main loop leaves the listener out of its poll set, and it tries
// again once acceptRetryAt has passed.
void pauseAccepting(GatewayState& state) {
    state.acceptPaused = true;
    state.acceptRetryAt = std::chrono::steady_clock::now() + ACCEPT_RETRY_DELAY;
}

}  // namespace

void acceptClients(GatewayState& state) {
    for (;;) {
        int socket = retryEintr([&] {
            return ::accept4(state.listenSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        });
        if (socket < 0) {
            // This peer gave up before it was accepted; others may still be waiting behind it.
            if (errno == ECONNABORTED) {
                continue;
            }
            // Waiting connections would keep the listener ready and the loop spinning.
            if (outOfDescriptors(errno)) {
                pauseAccepting(state);
            }
            // EAGAIN ends here too: the non-blocking listener has no more connections waiting.
            return;
        }
        // Any local user can reach 127.0.0.1; only our own user's programs get the board's
        // stream. Others are closed before the banner, without a word.
        if (!platform::peerIsSameUser(socket)) {
            ::close(socket);
            continue;
        }
        ClientConnection* client = state.clientList.add(socket);
        if (client == nullptr) {
            ::close(socket);
            pauseAccepting(state);
            return;
        }
        ::send(socket, GATEWAY_BANNER, GATEWAY_BANNER_SIZE, SEND_FLAGS);
    }
}

void closeClient(GatewayState& state, ClientConnection* client) {
    ::close(client->socket);
    // Frees the record, so the socket has to be closed through it first.
    state.clientList.remove(client);
    // A descriptor and a record have just been given back, so accepting need not wait for
    // acceptRetryAt.
    state.acceptPaused = false;
}

void receiveFromClient(GatewayState& state, ClientConnection* client) {
    ssize_t count = ::recv(client->socket, client->buffer, sizeof client->buffer, MSG_DONTWAIT);
    if (count > 0) {
        writeToDevice(state, client->buffer, static_cast<size_t>(count));
        return;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    // A count of 0 is the peer's end of stream. The client pointer is dangling after this call.
    closeClient(state, client);
}

void sendToClients(GatewayState& state, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        // Pieces are capped at the size of filtered: 600 bytes would go as 256, 256 and 88.
        size_t piece = std::min(count, sizeof state.filtered);
        size_t kept = removeZeroBytes(bytes, piece, state.filtered);
        for (ClientConnection* client = state.clientList.head(); kept > 0 && client != nullptr;
             client = client->next) {
            ::send(client->socket, state.filtered, kept, SEND_FLAGS);
        }
        bytes += piece;
        count -= piece;
    }
}

}  // namespace kolbix
