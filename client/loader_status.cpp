/*
 * Turns one line of the status report into at most one field of LoaderStatus. apply_status_line
 * tries the keys in turn and stops at the first that yields a number; a failed try leaves its
 * field as it was, so trying the wrong key does no harm.
 */
#include "client/loader_status.h"

#include <climits>
#include <cstring>

#include "client/decimal.h"

namespace kolbix {

namespace {

// The number after the key and its one separator, or null when the text has no such place.
const char* numberAfterKey(const std::string& text, const char* key) {
    size_t keyLength = std::strlen(key);
    if (text.compare(0, keyLength, key) != 0)
        return nullptr;
    if (text.size() <= keyLength)
        return nullptr;
    // The separator is skipped without a look at it. For "state:" this points at the terminator,
    // where readDecimal finds no digit and fails.
    return text.c_str() + keyLength + 1;
}

}  // namespace

bool parse_int_field(const std::string& text, const char* key, int* value) {
    const char* number = numberAfterKey(text, key);
    long long parsed = 0;
    if (number == nullptr || !readDecimal(number, INT_MIN, INT_MAX, &parsed, nullptr)) {
        return false;
    }
    *value = static_cast<int>(parsed);
    return true;
}

bool parse_uint_field(const std::string& text, const char* key, uint32_t* value) {
    const char* number = numberAfterKey(text, key);
    long long parsed = 0;
    if (number == nullptr || !readDecimal(number, 0, UINT32_MAX, &parsed, nullptr))
        return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

void apply_status_line(const std::string& line, LoaderStatus* status) {
    if (parse_int_field(line, "readable", &status->readable))
        return;
    if (parse_int_field(line, "auto", &status->auto_mode))
        return;
    if (parse_int_field(line, "online", &status->online))
        return;
    // "online_count:5" gets past the "online" try above: there "_" counts as the separator and
    // "count:5" begins with no digit.
    if (parse_uint_field(line, "online_count", &status->online_count))
        return;
    if (parse_uint_field(line, "offline_count", &status->offline_count))
        return;
    parse_int_field(line, "state", &status->state);
}

}  // namespace kolbix
