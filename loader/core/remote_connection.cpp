/*
 * Tracks how full the receive buffer is, so that new bytes go behind those not yet handled.
 */
#include "loader/core/remote_connection.h"

namespace kolbix {

char* receiveSpace(RemoteConnection& connection) {
    return connection.lineBuffer + connection.lineLength;
}

size_t receiveRoom(const RemoteConnection& connection) {
    return REMOTE_LINE_LIMIT - connection.lineLength;
}

void bytesReceived(RemoteConnection& connection, size_t count) {
    // Capped so that the zero byte still fits: at most 16383 bytes, with the zero at index 16383.
    if (count > receiveRoom(connection))
        count = receiveRoom(connection);
    connection.lineLength += count;
    connection.lineBuffer[connection.lineLength] = '\0';
}

}  // namespace kolbix
