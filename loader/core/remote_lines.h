#pragma once
// Splitting a connection's received bytes into request lines and handing them to the commands,
// one reply per line, in order.
#include <cstddef>
#include <functional>

#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"
#include "loader/core/remote_connection.h"
#include "loader/core/remote_peer.h"

namespace kolbix {

enum class RemoteProgress {
    // Every complete line is handled; the socket layer may read more.
    Drained,
    // The client has not read earlier replies yet; the remaining lines wait for it.
    WaitingForPeer,
};

// Handles the complete lines in the connection's buffer. Run again, with nothing new received,
// to go on after WaitingForPeer.
RemoteProgress serveRemoteLines(LoaderState& state, LoaderUi& ui, RemoteConnection& connection,
                                RemotePeer& peer);

// Puts the next bytes the gone client had sent at `space`, at most `room` of them, and returns
// their number; 0 once there are none left.
using ReceiveRest = std::function<size_t(char* space, size_t room)>;

// The client has gone (it closed, or a reply could not be written to it). Scripts send their
// lines and close at once, so whatever it sent before still counts: every complete line in the
// buffer and in what `receiveRest` still brings is carried out, in order. The replies go
// nowhere, and a last line without its line feed is dropped.
void finishRemoteLines(LoaderState& state, LoaderUi& ui, RemoteConnection& connection,
                       const ReceiveRest& receiveRest);

}  // namespace kolbix
