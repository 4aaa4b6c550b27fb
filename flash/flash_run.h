#pragma once
// One run of kolbix_flash once its arguments have been parsed: the listing, production mode,
// or one board (asked to reboot into its bootloader first when wanted).
#include "flash/board_session.h"
#include "flash/flash_environment.h"
#include "flash/flash_options.h"

namespace kolbix::flash {

// The exit code.
int runFlash(const FlashOptions& options, FlashEnvironment& environment);

// One board's session settings from the options and the environment.
SessionSettings sessionSettingsFor(const FlashOptions& options,
                                   const FlashEnvironment& environment);

}  // namespace kolbix::flash
