#include "loader/core/remote_connection.h"

#include <cstring>

namespace kolbix {

char* receiveSpace(RemoteConnection& connection) {
    if (connection.lineStart > 0) {
        const size_t kept = connection.lineLength - connection.lineStart;
        std::memmove(connection.lineBuffer, connection.lineBuffer + connection.lineStart, kept);
        connection.lineStart = 0;
        connection.lineLength = kept;
        connection.lineBuffer[kept] = '\0';
    }
    return connection.lineBuffer + connection.lineLength;
}

size_t receiveRoom(const RemoteConnection& connection) {
    return REMOTE_LINE_LIMIT - (connection.lineLength - connection.lineStart);
}

void bytesReceived(RemoteConnection& connection, size_t count) {
    const size_t room = REMOTE_LINE_LIMIT - connection.lineLength;
    if (count > room)
        count = room;
    connection.lineLength += count;
    connection.lineBuffer[connection.lineLength] = '\0';
}

}  // namespace kolbix
