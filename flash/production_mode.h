#pragma once
// --all: every board that enters its bootloader is programmed once, several at the same time,
// each in a BoardSession of its own.
#include "flash/flash_environment.h"
#include "flash/flash_options.h"

namespace kolbix::flash {

// The exit code of the whole run.
int runProductionMode(const FlashOptions& options, FlashEnvironment& environment);

}  // namespace kolbix::flash
