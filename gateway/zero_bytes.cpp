/*
 * Compacts bytes in one forward pass: kept never exceeds i, so unread input survives.
 */
#include "gateway/zero_bytes.h"

namespace kolbix {

size_t removeZeroBytes(const uint8_t* bytes, size_t count, uint8_t* out) {
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) {
            out[kept++] = bytes[i];
        }
    }
    return kept;
}

}  // namespace kolbix
