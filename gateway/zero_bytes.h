#pragma once
// Zero bytes are the filler of the stream interface's HID reports, in both directions, so the
// gateway never carries them.
#include <cstddef>
#include <cstdint>

namespace kolbix {

// Copies the non-zero bytes of bytes[0..count) to out, in order, and returns how many were
// kept. out needs room for count bytes; it may be bytes itself.
size_t removeZeroBytes(const uint8_t* bytes, size_t count, uint8_t* out);

}  // namespace kolbix
