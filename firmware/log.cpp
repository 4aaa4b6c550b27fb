#include "firmware/log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kolbix {

namespace {
// The only binding point: set once by the program (or a test), read on every line.
LogFunction& boundLog() {
    static LogFunction function;
    return function;
}
}  // namespace

void bindLog(LogFunction function) {
    boundLog() = std::move(function);
}

void logLine(const char* format, ...) {
    LogFunction& function = boundLog();
    if (!function)
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (needed > 0) {
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        line.assign(buffer.data(), static_cast<size_t>(needed));
    }
    va_end(args);
    function(line);
}

}  // namespace kolbix
