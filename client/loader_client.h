#pragma once
// One tool's connection to the running loader over the remote-control protocol. The tool owns
// the LoaderClient for its whole run; the socket is closed when it goes away.
#include <cstdio>
#include <string>

#include "client/client_settings.h"
#include "client/loader_status.h"
#include "client/loader_version.h"
#include "client/receive_buffer.h"

namespace kolbix {

struct LoaderClient {
    explicit LoaderClient(ClientSettings clientSettings, std::FILE* output = stdout)
        : settings(std::move(clientSettings)), out(output) {}
    ~LoaderClient();
    LoaderClient(const LoaderClient&) = delete;
    LoaderClient& operator=(const LoaderClient&) = delete;

    ClientSettings settings;
    std::FILE* out;          // where the tool's messages go
    int loader_socket = -1;  // connected to the loader found by connect_loader
    ReceiveBuffer buffer;    // belongs to loader_socket
    LoaderVersion loader_version;
    LoaderStatus loader_status;
};

// Readies the system's sockets (nothing on Linux, Winsock on Windows); false when they
// cannot be used.
bool init_network();

enum class ConnectResult {
    Found,     // loader_socket, its buffer and loader_version are set
    NotFound,  // no loader answered
    NoSocket,  // a socket could not even be created
};

// Tries the settings' ports in order, in the tool's form (blocking, or bounded and stopping at
// the first port that does not connect), and keeps the first connection that sends a banner.
ConnectResult connect_loader(LoaderClient* client);

// 1 when a line arrived into *text within wait_ms (at most limit - 1 bytes, one trailing
// carriage return removed); 0 on time-out, a closed or failed connection, or a buffer filled
// without a line feed. The wait starts afresh after each piece that arrives.
int read_line(int socket, ReceiveBuffer* buffer, std::string* text, size_t limit, int wait_ms);
int read_line(LoaderClient* client, std::string* text, size_t limit, int wait_ms);

// Sends all of text; false when the connection failed (never a signal).
bool send_text(LoaderClient* client, const std::string& text);

// Sends "status" and reads the report up to its "EOT" line into loader_status. False when a
// line did not come in time or the connection closed first; the tool prints the status error.
bool read_status(LoaderClient* client);

// Ends the conversation in both directions and closes the socket.
void shutdown_loader(LoaderClient* client);

}  // namespace kolbix
