#pragma once
// The TCP side of the gateway. No queues: every send is non-blocking, and a client that cannot
// take the bytes at once loses what it did not take; one slow client never holds the others.
#include <cstddef>
#include <cstdint>

#include "gateway/gateway_state.h"

namespace kolbix {

// Accepts every waiting connection: each from our own user goes to the head of clientList and
// gets the banner; those of other users are closed at once.
void acceptClients(GatewayState& state);

// One receive from a client whose socket is ready: the bytes go to the board; end of stream
// or a failed receive closes and forgets the client.
void receiveFromClient(GatewayState& state, ClientConnection* client);

void closeClient(GatewayState& state, ClientConnection* client);

// The board's bytes without their zero bytes, one send to each client, newest first.
void sendToClients(GatewayState& state, const uint8_t* bytes, size_t count);

}  // namespace kolbix
