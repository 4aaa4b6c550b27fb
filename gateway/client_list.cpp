#include "gateway/client_list.h"

#include <new>

namespace kolbix {

ClientList::~ClientList() {
    while (head_ != nullptr) {
        remove(head_);
    }
}

ClientConnection* ClientList::add(SocketId socket) {
    auto* client = new (std::nothrow) ClientConnection;
    if (client == nullptr) {
        return nullptr;
    }
    client->socket = socket;
    client->next = head_;
    if (head_ != nullptr) {
        head_->previous = client;
    }
    head_ = client;
    ++size_;
    return client;
}

void ClientList::remove(ClientConnection* client) {
    // No previous record means client is the head; removing the sole client leaves head_ null.
    if (client->previous != nullptr) {
        client->previous->next = client->next;
    } else {
        head_ = client->next;
    }
    if (client->next != nullptr) {
        client->next->previous = client->previous;
    }
    --size_;
    delete client;
}

}  // namespace kolbix
