#pragma once
// The commands of the remote-control protocol: what one request line does to the loader and
// what is answered.
#include <string>

#include "base/version.h"
#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"
#include "loader/core/remote_connection.h"
#include "loader/core/remote_peer.h"

namespace kolbix {

// Sent right after a connection is accepted; clients recognise the loader and its version by it.
constexpr const char* REMOTE_BANNER = "Kolbix Loader " KOLBIX_VERSION "\r\n";

constexpr const char* REPLY_OK = "Ok\r\n";
constexpr const char* REPLY_OK_FILE_UNREADABLE = "Ok, file unreadable\r\n";
constexpr const char* REPLY_DIR_MUST_PRECEDE_FILE = "Err, dir must precede file\r\n";
constexpr const char* REPLY_NOT_IDLE = "Err, not idle\r\n";
constexpr const char* REPLY_FILE_NOT_READABLE = "Err, file not readable\r\n";
constexpr const char* REPLY_UNKNOWN_COMMAND = "Err, unknown command\r\n";

// Carries out one request line (without its line feed) and sends its one reply.
void handleRemoteCommand(LoaderState& state, LoaderUi& ui, RemoteConnection& connection,
                         RemotePeer& peer, const std::string& line);

// The ten-line status report, "EOT\n" last. Names are sent whole, however long.
std::string formatStatusReport(LoaderState& state);
void sendStatusReport(LoaderState& state, RemotePeer& peer);

}  // namespace kolbix
