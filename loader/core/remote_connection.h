#pragma once
// One accepted remote-control connection: the bytes received and not yet handled, and the
// directory its last "dir:" named.
#include <cstddef>
#include <optional>
#include <string>

namespace kolbix {

constexpr size_t REMOTE_LINE_BUFFER_SIZE = 16384;
// The longest line kept whole; one zero byte always follows the received bytes.
constexpr size_t REMOTE_LINE_LIMIT = REMOTE_LINE_BUFFER_SIZE - 1;

struct RemoteConnection {
    char lineBuffer[REMOTE_LINE_BUFFER_SIZE] = {};
    // The bytes received and not yet handled: lineBuffer[lineStart, lineLength). Handled lines
    // are only passed over; what is left moves to the front when the next read needs room.
    size_t lineStart = 0;
    size_t lineLength = 0;
    // Set by "dir:", used up by the next "file:" of this same connection.
    std::optional<std::string> pendingDir;
    // A line filled the whole buffer without a line feed: its further bytes are dropped up to
    // its line feed, where it gets its one reply.
    bool skippingLongLine = false;
};

// Where the socket layer puts the next received bytes, and how many fit there (the same
// whichever is asked first).
char* receiveSpace(RemoteConnection& connection);
size_t receiveRoom(const RemoteConnection& connection);
// Accounts for `count` bytes just put at receiveSpace().
void bytesReceived(RemoteConnection& connection, size_t count);

}  // namespace kolbix
