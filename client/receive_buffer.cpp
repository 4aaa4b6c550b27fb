/*
 * Cuts received bytes into lines; a partial line stays at the front until more bytes complete it.
 */
#include "client/receive_buffer.h"

#include <algorithm>
#include <cstring>

namespace kolbix {

bool ReceiveBuffer::takeLine(std::string* text, size_t limit) {
    const char* begin = bytes_.data();
    const void* found = length_ == 0 ? nullptr : std::memchr(begin, '\n', length_);
    if (found == nullptr)
        return false;
    size_t lineLength = static_cast<size_t>(static_cast<const char*>(found) - begin);
    size_t kept = std::min(lineLength, limit == 0 ? 0 : limit - 1);
    // "Ok\r\n" has a lineLength of 3, of which 2 are kept.
    if (kept > 0 && begin[kept - 1] == '\r')
        kept -= 1;
    text->assign(begin, kept);
    size_t consumed = lineLength + 1;
    // Source and target may overlap when the rest moves to the front, which rules out memcpy.
    std::memmove(bytes_.data(), begin + consumed, length_ - consumed);
    length_ -= consumed;
    return true;
}

}  // namespace kolbix
