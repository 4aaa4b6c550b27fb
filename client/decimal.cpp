/*
 * Parses one signed decimal by collecting the digits as a positive magnitude, then applying the
 * sign and the range check, so *value and *end stay untouched on failure.
 */
#include "client/decimal.h"

#include <cctype>

namespace kolbix {

namespace {
// Far beyond any range the callers ask for (32-bit fields), and far from overflowing.
constexpr long long MAGNITUDE_CAP = 1000000000000000000LL / 10;
}  // namespace

bool readDecimal(const char* text, long long min, long long max, long long* value,
                 const char** end) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    long long magnitude = 0;
    bool tooLarge = false;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        if (tooLarge)
            continue;
        magnitude = magnitude * 10 + (*p - '0');
        // Checked after the digit is added: from at most 10^17 one step reaches at most 10^18 + 9,
        // well inside long long, and later digits are skipped.
        tooLarge = magnitude > MAGNITUDE_CAP;
    }
    if (tooLarge)
        return false;
    long long result = negative ? -magnitude : magnitude;
    if (result < min || result > max)
        return false;
    *value = result;
    if (end != nullptr)
        *end = p;
    return true;
}

}  // namespace kolbix
