#include "base/log.h"

#include <cstdarg>
#include <string>

#include "base/format_string.h"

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
    const std::string line = formatStringV(format, args);
    va_end(args);
    function(line);
}

}  // namespace kolbix
