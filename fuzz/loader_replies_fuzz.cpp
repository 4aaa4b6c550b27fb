// The tools' side of the remote control: whatever a peer on a loader port sends is cut into
// lines and read as banner and status report lines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "client/loader_status.h"
#include "client/loader_version.h"
#include "client/receive_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes choose how the stream arrives and how much of a line is kept.
    size_t chunk = 1 + data[0] % 64;
    size_t limit = data[1] % 3 == 0 ? 80 : (data[1] % 3 == 1 ? 256 : 2048);
    data += 2;
    size -= 2;
    kolbix::ReceiveBuffer buffer(4096);
    kolbix::LoaderStatus status;
    kolbix::LoaderVersion version;
    std::string line;
    size_t offset = 0;
    while (offset < size) {
        size_t count = std::min<size_t>({chunk, size - offset, buffer.freeCount()});
        std::memcpy(buffer.freeSpace(), data + offset, count);
        buffer.added(count);
        offset += count;
        while (buffer.takeLine(&line, limit)) {
            if (line.size() >= limit)
                __builtin_trap();
            kolbix::parse_banner(line, &version);
            kolbix::apply_status_line(line, &status);
        }
        if (buffer.full())
            break;  // read_line gives up here: no line within the buffer
    }
    return 0;
}
