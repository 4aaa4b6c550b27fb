#pragma once
// The remote-control server on the GUI event loop: listens on the loopback address only,
// accepts connections and moves bytes between their sockets and the protocol. Nothing here
// blocks; a connection that sends nothing costs nothing.
#include <wx/event.h>
#include <wx/timer.h>

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"
#include "loader/core/remote_lines.h"

class wxSocketEvent;
class wxSocketServer;

namespace kolbix {

struct RemoteClient;

class RemoteServer : public wxEvtHandler {
  public:
    // Socket events go to `socketEvents` (the main window), with ID_SERVER and ID_CLIENT, and
    // come back through onServerEvent and onClientEvent. `ports` are tried in order; 0 lets
    // the system pick one (tests).
    RemoteServer(LoaderState& state, LoaderUi& ui, wxEvtHandler& socketEvents,
                 std::vector<uint16_t> ports);
    ~RemoteServer() override;
    RemoteServer(const RemoteServer&) = delete;
    RemoteServer& operator=(const RemoteServer&) = delete;

    // Listens on the first port that can be bound; logs when none can.
    void startRemoteControl();
    // Stops accepting connections; those already open go on.
    void close();
    // The port listened on, 0 when not listening.
    uint16_t port() const { return port_; }
    size_t connectionCount() const { return clients_.size(); }

    void onServerEvent(wxSocketEvent& event);
    void onClientEvent(wxSocketEvent& event);

  private:
    void accept(wxSocketServer& server);
    void restAccepting(wxSocketServer& server);
    void onAcceptRetryTimer(wxTimerEvent& event);
    void serve(RemoteClient& client);
    void resume(RemoteClient& client);
    bool readSome(RemoteClient& client);
    void waitFor(RemoteClient& client, RemoteProgress progress);
    // The client has gone: its remaining lines are carried out, then the connection closes.
    void finishAndClose(RemoteClient& client);
    void closeClient(RemoteClient& client);
    void onWaitTimer(wxTimerEvent& event);
    void updateWaitTimer();

    LoaderState& state_;
    LoaderUi& ui_;
    wxEvtHandler& socketEvents_;
    std::vector<uint16_t> ports_;
    wxSocketServer* server_ = nullptr;
    uint16_t port_ = 0;
    std::unordered_set<RemoteClient*> clients_;
    size_t waitingClients_ = 0;
    // Runs while a connection waits for its client to read.
    wxTimer waitTimer_;
    // Runs once after a connection could not be accepted.
    wxTimer acceptRetryTimer_;
};

}  // namespace kolbix
