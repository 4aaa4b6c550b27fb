#include "flash/production_mode.h"

#include <cstdio>

#include "flash/exit_codes.h"

namespace kolbix::flash {

int runProductionMode(const FlashOptions&, FlashEnvironment&) {
    std::fputs("kolbix_flash: --all is not available in this build\n", stderr);
    return EXIT_USAGE;
}

}  // namespace kolbix::flash
