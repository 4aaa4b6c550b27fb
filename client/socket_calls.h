#pragma once
// The socket calls of the loader client, one file per system (socket_calls_linux.cpp,
// socket_calls_windows.cpp). A socket is an int on both: a descriptor on Linux, a Winsock
// SOCKET on Windows (its handles fit, and INVALID_SOCKET becomes -1).
#include <cstddef>
#include <cstdint>

namespace kolbix::socket_calls {

// Readies the system's sockets once per process (Winsock's start on Windows); true when they
// can be used.
bool startNetwork();

// A TCP socket that no program started from here inherits; -1 when none could be made.
int openStream();
void closeSocket(int socket);

bool setNonBlocking(int socket, bool nonBlocking);

enum class ConnectStart {
    Connected,  // made at once
    Pending,    // going on (non-blocking, or resumed after a signal): await it
    Failed,
};
// Starts a connect to 127.0.0.1:port.
ConnectStart startLoopbackConnect(int socket, uint16_t port);

struct SocketEvents {
    bool ready = false;   // readable or writable, as asked
    bool failed = false;  // an error or a hang-up on the socket
};
// Waits up to waitMs (-1: without end) for the socket to become readable or writable. Above
// zero when something happened (events says what), 0 on time-out, below zero when the wait
// itself failed.
int waitForSocket(int socket, bool forWriting, int waitMs, SocketEvents* events);

// Whether the socket has no error pending (a finished connect that succeeded).
bool noPendingError(int socket);

// Asks for acknowledgements without delay on the next receive, where the system has it.
void acknowledgeAtOnce(int socket);

// What recv and send return: the byte count, 0 for a closed peer, below zero on failure.
// A send never raises a signal.
long receiveSome(int socket, char* into, size_t count);
long sendSome(int socket, const char* from, size_t count);

// Ends the conversation in both directions.
void shutdownBoth(int socket);

}  // namespace kolbix::socket_calls
