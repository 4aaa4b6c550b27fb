#pragma once
// Splitting a connection's received bytes into request lines and handing them to the commands,
// one reply per line, in order.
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

}  // namespace kolbix
