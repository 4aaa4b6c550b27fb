#include "gateway/gateway_clients.h"

#include <algorithm>
#include <chrono>

#include "gateway/gateway_device.h"
#include "gateway/gateway_socket.h"
#include "gateway/zero_bytes.h"
#include "platform/socket_peer.h"

namespace kolbix {

namespace {

// While acceptPaused is set the main loop leaves the listener out of its poll set, and it tries
// again once acceptRetryAt has passed.
void pauseAccepting(GatewayState& state) {
    state.acceptPaused = true;
    state.acceptRetryAt = std::chrono::steady_clock::now() + ACCEPT_RETRY_DELAY;
}

}  // namespace

void acceptClients(GatewayState& state) {
    for (;;) {
        SocketId socket = NO_SOCKET;
        AcceptResult result = acceptConnection(state.listenSocket, &socket);
        if (result == AcceptResult::Aborted) {
            continue;
        }
        if (result != AcceptResult::Accepted) {
            // Waiting connections would keep the listener ready and the loop spinning.
            if (result == AcceptResult::OutOfMeans) {
                pauseAccepting(state);
            }
            return;
        }
        // Any local user can reach 127.0.0.1; only our own user's programs get the board's
        // stream. Others are closed before the banner, without a word.
        if (!platform::peerIsSameUser(socket)) {
            closeSocket(socket);
            continue;
        }
        ClientConnection* client = state.clientList.add(socket);
        if (client == nullptr) {
            closeSocket(socket);
            pauseAccepting(state);
            return;
        }
        sendWithoutWaiting(socket, reinterpret_cast<const uint8_t*>(GATEWAY_BANNER),
                           GATEWAY_BANNER_SIZE);
    }
}

void closeClient(GatewayState& state, ClientConnection* client) {
    closeSocket(client->socket);
    state.clientList.remove(client);
    state.acceptPaused = false;
}

void receiveFromClient(GatewayState& state, ClientConnection* client) {
    size_t count = 0;
    switch (receiveSome(client->socket, client->buffer, sizeof client->buffer, &count)) {
        case ReceiveResult::Data:
            writeToDevice(state, client->buffer, count);
            return;
        case ReceiveResult::NothingYet:
            return;
        case ReceiveResult::Ended:
            closeClient(state, client);
            return;
    }
}

void sendToClients(GatewayState& state, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        size_t piece = std::min(count, sizeof state.filtered);
        size_t kept = removeZeroBytes(bytes, piece, state.filtered);
        for (ClientConnection* client = state.clientList.head(); kept > 0 && client != nullptr;
             client = client->next) {
            sendWithoutWaiting(client->socket, state.filtered, kept);
        }
        bytes += piece;
        count -= piece;
    }
}

}  // namespace kolbix
