#include "loader/core/remote_lines.h"

#include <cstring>
#include <string>

#include "base/log.h"
#include "loader/core/remote_commands.h"

namespace kolbix {

namespace {

// The bytes before `start` have been handled; they are only passed over. Moving the rest to
// the front here would copy up to a whole buffer each round, and a client that takes one reply
// at a time makes a round of every line. The next read moves them (receiveSpace).
void passOver(RemoteConnection& connection, size_t start) {
    connection.lineStart = start;
    if (connection.lineStart == connection.lineLength) {
        connection.lineStart = connection.lineLength = 0;
        connection.lineBuffer[0] = '\0';
    }
}

void dropAll(RemoteConnection& connection) {
    connection.lineStart = connection.lineLength = 0;
    connection.lineBuffer[0] = '\0';
}

// A line ends at its first zero byte, if it has one, so that the log, the command matching
// and a file name taken from it all see the same text.
std::string lineBetween(const char* begin, const char* end) {
    const void* zero = std::memchr(begin, '\0', static_cast<size_t>(end - begin));
    return std::string(begin, zero ? static_cast<const char*>(zero) : end);
}

// Bytes without a line feed after everything complete was handled. A line that fills the whole
// buffer can never end inside it; rather than stop reading the connection for good, its bytes
// are dropped up to its line feed.
void keepUnendedLine(RemoteConnection& connection) {
    if (connection.skippingLongLine) {
        dropAll(connection);
    } else if (connection.lineLength - connection.lineStart == REMOTE_LINE_LIMIT) {
        logLine("remote line longer than %zu bytes, discarded up to its end", REMOTE_LINE_LIMIT);
        connection.skippingLongLine = true;
        dropAll(connection);
    }
}

// Replies to a client that has gone go nowhere.
class GonePeer final : public RemotePeer {
  public:
    void send(const std::string&) override {}
    bool canTakeReply() const override { return true; }
};

}  // namespace

RemoteProgress serveRemoteLines(LoaderState& state, LoaderUi& ui, RemoteConnection& connection,
                                RemotePeer& peer) {
    RemoteProgress progress = RemoteProgress::Drained;
    size_t start = connection.lineStart;
    for (;;) {
        if (!peer.canTakeReply()) {
            progress = RemoteProgress::WaitingForPeer;
            break;
        }
        const char* begin = connection.lineBuffer + start;
        const char* end = connection.lineBuffer + connection.lineLength;
        const void* feed = std::memchr(begin, '\n', static_cast<size_t>(end - begin));
        if (!feed)
            break;
        const char* lineEnd = static_cast<const char*>(feed);
        if (connection.skippingLongLine) {
            connection.skippingLongLine = false;
            start = static_cast<size_t>(lineEnd - connection.lineBuffer) + 1;
            peer.send(REPLY_UNKNOWN_COMMAND);
            continue;
        }
        const std::string line = lineBetween(begin, lineEnd);
        start = static_cast<size_t>(lineEnd - connection.lineBuffer) + 1;
        handleRemoteCommand(state, ui, connection, peer, line);
    }
    passOver(connection, start);
    if (progress == RemoteProgress::Drained)
        keepUnendedLine(connection);
    return progress;
}

void finishRemoteLines(LoaderState& state, LoaderUi& ui, RemoteConnection& connection,
                       const ReceiveRest& receiveRest) {
    GonePeer gone;
    for (;;) {
        serveRemoteLines(state, ui, connection, gone);
        const size_t count = receiveRest(receiveSpace(connection), receiveRoom(connection));
        if (count == 0)
            break;
        bytesReceived(connection, count);
    }
    dropAll(connection);
}

}  // namespace kolbix
