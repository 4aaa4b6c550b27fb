#pragma once
// The reboot tool's verbose lines. They go through the system's log binding, which the tool
// binds to standard output (flushed after each line) only when run with "-v"; the client's
// own lines ("trying port", "send: status") take the same way.
#include "base/printf_format.h"

namespace kolbix {

void verbose_log(const char* format, ...) KOLBIX_PRINTF(1, 2);

}  // namespace kolbix
