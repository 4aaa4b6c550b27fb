/*
 * Keeps settings in a map of strings: a long is stored as decimal text and parsed again on
 * reading, so numbers and strings share one set of keys.
 */
#include "base/settings_store.h"

#include <cerrno>
#include <cstdlib>

namespace kolbix {

bool MemorySettingsStore::readLong(const std::string& key, long* value) {
    auto found = values.find(key);
    if (found == values.end() || found->second.empty())
        return false;
    const char* text = found->second.c_str();
    char* end = nullptr;
    errno = 0;
    long parsed = std::strtol(text, &end, 10);
    // Overflow sets errno, and trailing text stops end before the terminator: "12x" parses as 12
    // but is refused, with *value untouched.
    if (errno != 0 || *end != '\0')
        return false;
    *value = parsed;
    return true;
}

bool MemorySettingsStore::readString(const std::string& key, std::string* value) {
    auto found = values.find(key);
    if (found == values.end())
        return false;
    *value = found->second;
    return true;
}

void MemorySettingsStore::writeLong(const std::string& key, long value) {
    values[key] = std::to_string(value);
    ++writeCount;
}

void MemorySettingsStore::writeString(const std::string& key, const std::string& value) {
    values[key] = value;
    ++writeCount;
}

}  // namespace kolbix
