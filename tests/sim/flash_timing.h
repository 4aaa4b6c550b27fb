#pragma once
// How long a chip takes to program one block, for the "slow flash" fault.
#include <cstdint>

#include "tests/sim/bootloader_models.h"

namespace kolbix::sim {

// AVR: one page erase and write per block. Kinetis: a sector erase whenever the block starts
// a sector, then one long-word program per 4 bytes.
uint32_t flashWriteMicros(const BootloaderModel& model, uint32_t address);

}  // namespace kolbix::sim
