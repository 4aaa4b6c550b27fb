#include "loader/app/remote_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <wx/socket.h>

#include <cerrno>
#include <climits>
#include <new>
#include <string>

#include "base/log.h"
#include "base/retry_eintr.h"
#include "loader/core/identifiers.h"
#include "loader/core/remote_commands.h"
#include "loader/core/remote_connection.h"
#include "loader/core/remote_lines.h"
#include "loader/core/remote_peer.h"
#include "platform/socket_peer.h"

namespace kolbix {

namespace {

constexpr int WAIT_CHECK_MS = 20;
constexpr int ACCEPT_RETRY_MS = 100;
constexpr wxSocketEventFlags CLIENT_EVENTS = wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG;

// wxWidgets listens with a backlog of 5, which stalls a burst of clients for many seconds.
// The kernel caps the value at its own maximum (net.core.somaxconn).
void raiseBacklog(wxSocketServer& server) {
    ::listen(server.GetSocket(), INT_MAX);
}

// A reply is one small write, often right after another (the two replies to "dir:" and
// "file:" sent in one piece). Held back until the client acknowledges the first, as Nagle's
// rule does, the second waits out the client's delayed acknowledgement, about 40 ms.
void sendRepliesAtOnce(wxSocketBase& socket) {
    const int on = 1;
    ::setsockopt(socket.GetSocket(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// What is still queued on a connection whose client has gone, straight from the kernel: wx
// reads nothing once it has seen the connection lost. A gone client sends nothing more, so
// the bytes it sent before are all there; nothing waits for more.
size_t receiveQueued(wxSocketBase& socket, char* space, size_t room) {
    const int fd = socket.GetSocket();
    if (fd < 0)
        return 0;
    const ssize_t count = retryEintr([&] { return ::recv(fd, space, room, MSG_DONTWAIT); });
    return count < 0 ? 0 : static_cast<size_t>(count);
}

// Asks the kernel, as wx does not tell why an accept failed.
bool connectionWaiting(wxSocketServer& server) {
    pollfd listener{server.GetSocket(), POLLIN, 0};
    return ::poll(&listener, 1, 0) == 1 && (listener.revents & POLLIN) != 0;
}

}  // namespace

// The record of one accepted connection, attached to its socket as client data.
struct RemoteClient final : RemotePeer {
    explicit RemoteClient(wxSocketBase* s) : socket(s) {}

    void send(const std::string& bytes) override {
        if (!unsent.empty()) {
            unsent += bytes;
            return;
        }
        socket->Write(bytes.data(), bytes.size());
        const size_t written = socket->LastWriteCount();
        if (written < bytes.size())
            unsent.assign(bytes, written, std::string::npos);
        noteWriteError();
    }
    bool canTakeReply() const override { return unsent.empty(); }

    // Writes what the socket takes of the replies kept back; true when none is left.
    bool flush() {
        if (unsent.empty())
            return true;
        socket->Write(unsent.data(), unsent.size());
        unsent.erase(0, socket->LastWriteCount());
        noteWriteError();
        return unsent.empty();
    }

    // A failed write, other than a full socket, means the client is gone; what it sent before
    // is still carried out.
    void noteWriteError() {
        if (socket->Error() && socket->LastError() != wxSOCKET_WOULDBLOCK)
            lost = true;
    }

    wxSocketBase* socket;
    RemoteConnection connection;
    std::string unsent;
    RemoteProgress waiting = RemoteProgress::Drained;
    // A command can open a modal dialog, whose event loop may deliver this connection's next
    // events while its lines are being served; those events are noted here and acted upon
    // once serving is done.
    bool serving = false;
    bool inputMissed = false;
    bool lost = false;
};

RemoteServer::RemoteServer(LoaderState& state, LoaderUi& ui, wxEvtHandler& socketEvents,
                           std::vector<uint16_t> ports)
    : state_(state), ui_(ui), socketEvents_(socketEvents), ports_(std::move(ports)) {
    waitTimer_.SetOwner(this);
    acceptRetryTimer_.SetOwner(this);
    Bind(wxEVT_TIMER, &RemoteServer::onWaitTimer, this, waitTimer_.GetId());
    Bind(wxEVT_TIMER, &RemoteServer::onAcceptRetryTimer, this, acceptRetryTimer_.GetId());
}

RemoteServer::~RemoteServer() {
    waitTimer_.Stop();
    acceptRetryTimer_.Stop();
    // No socket may outlive us with the main window as its event handler.
    for (RemoteClient* client : clients_) {
        client->socket->Notify(false);
        client->socket->SetClientData(nullptr);
        client->socket->Destroy();
        delete client;
    }
    clients_.clear();
    if (server_)
        server_->Destroy();
}

void RemoteServer::startRemoteControl() {
    for (uint16_t port : ports_) {
        wxIPV4address address;
        address.LocalHost();
        address.Service(port);
        auto* server = new wxSocketServer(address, wxSOCKET_WAITALL | wxSOCKET_REUSEADDR);
        if (server->IsOk()) {
            server_ = server;
            break;
        }
        // Asking a server that failed to bind for its LastError() crashes wxWidgets 3.2.
        server->Destroy();
    }
    if (!server_) {
        logLine("Unable to listen for remote control");
        return;
    }
    raiseBacklog(*server_);
    wxIPV4address bound;
    server_->GetLocal(bound);
    port_ = bound.Service();
    logLine("Listening for remote control on port %d", port_);
    server_->SetEventHandler(socketEvents_, ID_SERVER);
    server_->SetNotify(wxSOCKET_CONNECTION_FLAG);
    server_->Notify(true);
}

void RemoteServer::close() {
    acceptRetryTimer_.Stop();
    if (server_)
        server_->Close();
}

// wx watches the listener again inside Accept whether or not it took a connection. Out of
// descriptors, a connection that cannot be taken would wake the loop again at once, over and
// over, ahead of the idle steps of an operation; the next try is the timer's instead.
// Descriptors come back when the program closes one, which no event here announces.
void RemoteServer::restAccepting(wxSocketServer& server) {
    server.Notify(false);
    acceptRetryTimer_.StartOnce(ACCEPT_RETRY_MS);
}

void RemoteServer::onAcceptRetryTimer(wxTimerEvent&) {
    if (!server_)
        return;
    server_->Notify(true);
    accept(*server_);
}

void RemoteServer::onServerEvent(wxSocketEvent& event) {
    if (event.GetSocketEvent() != wxSOCKET_CONNECTION)
        return;
    if (auto* server = wxDynamicCast(event.GetSocket(), wxSocketServer))
        accept(*server);
}

void RemoteServer::accept(wxSocketServer& server) {
    wxSocketBase* socket = server.Accept(false);
    if (!socket) {
        if (connectionWaiting(server))
            restAccepting(server);
        return;
    }
    // Every local user can reach the loopback port; only our own user's programs may choose
    // the firmware and switch automatic mode, which programs the board on the desk.
    const platform::PeerOwner owner = platform::peerOwner(socket->GetSocket());
    if (owner != platform::PeerOwner::Ours) {
        // A client that closed at once leaves no owner to tell: not to be blamed on a stranger.
        if (owner == platform::PeerOwner::AnotherUser)
            logLine("remote connection refused, it belongs to another user");
        else
            logLine("remote connection refused, its owner could not be told");
        socket->Destroy();
        return;
    }
    auto* client = new (std::nothrow) RemoteClient(socket);
    if (!client) {
        socket->Destroy();
        return;
    }
    clients_.insert(client);
    logLine("remote connection opened");
    socket->SetClientData(client);
    socket->SetEventHandler(socketEvents_, ID_CLIENT);
    socket->SetNotify(CLIENT_EVENTS);
    socket->Notify(true);
    socket->SetFlags(wxSOCKET_NOWAIT);
    sendRepliesAtOnce(*socket);
    client->send(REMOTE_BANNER);
}

void RemoteServer::onClientEvent(wxSocketEvent& event) {
    auto* client = static_cast<RemoteClient*>(event.GetSocket()->GetClientData());
    if (!client || !clients_.count(client))
        return;
    switch (event.GetSocketEvent()) {
        case wxSOCKET_INPUT:
            if (!client->socket->IsConnected())
                return;
            if (client->serving) {
                client->inputMissed = true;
            } else if (client->waiting == RemoteProgress::Drained) {
                client->inputMissed = true;
                serve(*client);
            }
            // A waiting connection is read again when its wait ends.
            break;
        case wxSOCKET_LOST:
            client->lost = true;
            if (!client->serving)
                finishAndClose(*client);
            break;
        case wxSOCKET_OUTPUT:
            if (client->waiting == RemoteProgress::WaitingForPeer) {
                resume(*client);
            } else {
                logLine("warning, unexpected event SOCKET_OUTPUT");
            }
            break;
        case wxSOCKET_CONNECTION:
            logLine("warning, unexpected event SOCKET_CONNECTION");
            break;
    }
}

// Serves the lines already buffered, then reads and serves as long as input is known to wait.
void RemoteServer::serve(RemoteClient& client) {
    if (client.serving) {
        client.inputMissed = true;
        return;
    }
    client.serving = true;
    RemoteProgress progress = serveRemoteLines(state_, ui_, client.connection, client);
    while (progress == RemoteProgress::Drained && client.inputMissed && !client.lost) {
        client.inputMissed = false;
        if (!readSome(client))
            break;
        progress = serveRemoteLines(state_, ui_, client.connection, client);
    }
    client.serving = false;
    if (client.lost) {
        finishAndClose(client);
        return;
    }
    waitFor(client, progress);
}

void RemoteServer::finishAndClose(RemoteClient& client) {
    client.serving = true;
    client.unsent.clear();
    finishRemoteLines(state_, ui_, client.connection, [&client](char* space, size_t room) {
        return receiveQueued(*client.socket, space, room);
    });
    closeClient(client);
}

bool RemoteServer::readSome(RemoteClient& client) {
    const size_t room = receiveRoom(client.connection);
    if (room == 0)
        return false;
    client.socket->Read(receiveSpace(client.connection), static_cast<wxUint32>(room));
    const size_t count = client.socket->LastReadCount();
    if (count == 0)
        return false;
    bytesReceived(client.connection, count);
    return true;
}

void RemoteServer::waitFor(RemoteClient& client, RemoteProgress progress) {
    const RemoteProgress before = client.waiting;
    client.waiting = progress;
    if (before == RemoteProgress::Drained && progress != before)
        ++waitingClients_;
    else if (before != RemoteProgress::Drained && progress == RemoteProgress::Drained)
        --waitingClients_;
    // Output events are asked for only while replies wait for the client to read.
    if (progress == RemoteProgress::WaitingForPeer && before != progress)
        client.socket->SetNotify(CLIENT_EVENTS | wxSOCKET_OUTPUT_FLAG);
    else if (before == RemoteProgress::WaitingForPeer && progress != before)
        client.socket->SetNotify(CLIENT_EVENTS);
    updateWaitTimer();
}

void RemoteServer::closeClient(RemoteClient& client) {
    logLine("remote connection closed");
    clients_.erase(&client);
    if (client.waiting != RemoteProgress::Drained)
        --waitingClients_;
    client.socket->Notify(false);
    client.socket->SetClientData(nullptr);
    client.socket->Destroy();
    delete &client;
    updateWaitTimer();
}

void RemoteServer::onWaitTimer(wxTimerEvent&) {
    std::vector<RemoteClient*> waiting;
    for (RemoteClient* client : clients_) {
        if (client->waiting != RemoteProgress::Drained && !client->serving)
            waiting.push_back(client);
    }
    for (RemoteClient* client : waiting) {
        // Serving one connection can close another.
        if (!clients_.count(client))
            continue;
        resume(*client);
    }
    updateWaitTimer();
}

void RemoteServer::resume(RemoteClient& client) {
    if (!client.flush()) {
        if (client.lost)
            finishAndClose(client);
        return;
    }
    // Input events stopped while the connection waited unread; look for input now.
    client.inputMissed = true;
    serve(client);
}

void RemoteServer::updateWaitTimer() {
    const bool anyWaiting = waitingClients_ > 0;
    if (anyWaiting && !waitTimer_.IsRunning())
        waitTimer_.Start(WAIT_CHECK_MS, wxTIMER_CONTINUOUS);
    else if (!anyWaiting && waitTimer_.IsRunning())
        waitTimer_.Stop();
}

}  // namespace kolbix
