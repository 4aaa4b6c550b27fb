/*
 * Expands the printf-style arguments first and logs the result through "%s", so percent signs in
 * it stay literal.
 */
#include "reboot/verbose_log.h"

#include <cstdarg>
#include <string>

#include "base/format_string.h"
#include "base/log.h"

namespace kolbix {

void verbose_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatStringV(format, args);
    va_end(args);
    logLine("%s", text.c_str());
}

}  // namespace kolbix
