#pragma once
// What main() hands every mode of kolbix_flash: the machine's devices (already narrowed by
// --port), the output, the log mirror and the interruption the signal handler raises.
#include <cstdio>
#include <functional>

#include "flash/flash_output.h"
#include "flash/session_log.h"
#include "platform/devices.h"

namespace kolbix::flash {

struct FlashEnvironment {
    platform::Devices devices;
    FlashOutput& output;
    LogMirror& mirror;
    std::FILE* out = stdout;  // --list and the JSON events
    int interruptFd = -1;     // readable once SIGINT or SIGTERM came; never drained
    std::function<bool()> interrupted = [] { return false; };
};

}  // namespace kolbix::flash
