#pragma once
// The far end of one remote-control connection as the protocol sees it. The socket layer
// implements it over a non-blocking socket; tests implement it with a string.
#include <string>

namespace kolbix {

class RemotePeer {
  public:
    virtual ~RemotePeer() = default;

    // Hands bytes to the client. They are never dropped: what the socket cannot take now is
    // kept, in order, until it can.
    virtual void send(const std::string& bytes) = 0;

    // False while earlier replies still wait for the client to read them. Further request
    // lines wait meanwhile, so a client that sends without reading cannot grow our buffers.
    virtual bool canTakeReply() const = 0;
};

}  // namespace kolbix
