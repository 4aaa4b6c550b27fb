#pragma once
// The parts of the loader's status report that the tools act on.
#include <cstdint>
#include <string>

namespace kolbix {

// Each status read overwrites only the fields whose lines it finds.
struct LoaderStatus {
    int readable = 0;
    int auto_mode = 0;
    int online = 0;
    uint32_t online_count = 0;
    uint32_t offline_count = 0;
    int state = 0;
};

// True when text begins with key, one more character (any separator) follows, and after it a
// decimal number that fits the field.
bool parse_int_field(const std::string& text, const char* key, int* value);
bool parse_uint_field(const std::string& text, const char* key, uint32_t* value);

// Applies one report line to *status; lines of no field (dir, file, code_size, ...) change
// nothing. The order of the tries matters: "online_count:5" begins with "online" too.
void apply_status_line(const std::string& line, LoaderStatus* status);

}  // namespace kolbix
