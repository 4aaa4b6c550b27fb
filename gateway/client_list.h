#pragma once
// The connected TCP clients, newest first. The list owns the records; the sockets are closed
// by whoever ends the connection.
#include <cstddef>
#include <cstdint>

#include "gateway/socket_id.h"

namespace kolbix {

constexpr size_t CLIENT_RECEIVE_SIZE = 8192;

struct ClientConnection {
    SocketId socket = NO_SOCKET;
    ClientConnection* previous = nullptr;
    ClientConnection* next = nullptr;
    uint8_t buffer[CLIENT_RECEIVE_SIZE];
};

class ClientList {
  public:
    ClientList() = default;
    ~ClientList();
    ClientList(const ClientList&) = delete;
    ClientList& operator=(const ClientList&) = delete;

    // A new record for socket at the head of the list; nullptr when it cannot be allocated.
    ClientConnection* add(SocketId socket);
    // Unlinks the record and frees it; client must be in this list.
    void remove(ClientConnection* client);

    ClientConnection* head() const { return head_; }
    size_t size() const { return size_; }

  private:
    ClientConnection* head_ = nullptr;
    size_t size_ = 0;
};

}  // namespace kolbix
