#pragma once
// Reading a decimal number the way the loader's replies write them, without the undefined
// behaviour of scanf on numbers that do not fit.
#include <cstdint>

namespace kolbix {

// Skips leading white space, takes an optional sign and at least one digit. On success *end
// points after the last digit. False when no digit follows or the number is outside [min, max]
// (which must lie within +-10^17).
bool readDecimal(const char* text, long long min, long long max, long long* value,
                 const char** end);

}  // namespace kolbix
