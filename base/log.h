#pragma once
// The one logging function of the libraries below the loader. The loader binds it to its
// "Verbose Information" log; tests bind it to a collector. Unbound, lines are dropped.
#include <functional>
#include <string>

#include "base/printf_format.h"

namespace kolbix {

using LogFunction = std::function<void(const std::string& line)>;

// Replaces the current binding; an empty function unbinds.
void bindLog(LogFunction function);

// Formats one log line (no trailing newline) and hands it to the bound function.
void logLine(const char* format, ...) KOLBIX_PRINTF(1, 2);

}  // namespace kolbix
