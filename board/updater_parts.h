#pragma once
// The updater parts built into the program from board/updater/*.bin.
#include <cstddef>
#include <cstdint>

namespace kolbix::embedded {

extern const uint8_t MODEL29_PROGRAM[];
extern const size_t MODEL29_PROGRAM_SIZE;
extern const uint8_t MODEL29_PAYLOAD[];
extern const size_t MODEL29_PAYLOAD_SIZE;
extern const uint8_t MODEL32_PROGRAM[];
extern const size_t MODEL32_PROGRAM_SIZE;
extern const uint8_t MODEL32_PAYLOAD[];
extern const size_t MODEL32_PAYLOAD_SIZE;

}  // namespace kolbix::embedded
