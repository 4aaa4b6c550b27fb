#pragma once
// The listening side of the scripted peers, one file per system (fake_listener_linux.cpp,
// fake_listener_windows.cpp); the client's own socket calls do the rest. Sockets are ints as
// in client/socket_calls.h.
#include <cstdint>

namespace kolbix::testing {

// A TCP socket bound to a free loopback port of the system's choice (*port), not listening
// yet; -1 when none could be made.
int boundLoopbackSocket(uint16_t* port);
// The loopback port a bound socket holds; 0 when it cannot be told.
uint16_t boundPort(int socket);
bool startListening(int socket);
// The next connection waiting on a listening socket; -1 when none could be taken.
int acceptConnection(int socket);
// Sends each write at once rather than after the peer's acknowledgement of the last one.
void sendWithoutDelay(int socket);

}  // namespace kolbix::testing
