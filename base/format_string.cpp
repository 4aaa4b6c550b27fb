#include "base/format_string.h"

#include <cstdio>

namespace kolbix {

std::string formatStringV(const char* format, va_list arguments) {
    va_list again;
    va_copy(again, arguments);
    // Most texts (every log line of a remote request) fit here and are formatted once; a longer
    // one is formatted a second time, straight into the string at its size.
    char small[256];
    const int needed = std::vsnprintf(small, sizeof small, format, arguments);
    std::string text;
    if (needed > 0 && static_cast<size_t>(needed) < sizeof small) {
        text.assign(small, static_cast<size_t>(needed));
    } else if (needed > 0) {
        text.resize(static_cast<size_t>(needed));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

std::string formatString(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = formatStringV(format, arguments);
    va_end(arguments);
    return text;
}

}  // namespace kolbix
