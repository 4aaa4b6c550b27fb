#pragma once
// Decoding of the SET_REPORT data a bootloader receives, checked against the model's layout.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/sim/bootloader_models.h"

namespace kolbix::sim {

enum class ReportKind { Block, Reboot, UpdaterStart, Invalid };

struct WriteReport {
    ReportKind kind = ReportKind::Invalid;
    uint32_t address = 0;  // flash address of a block; the raw address field otherwise
    const uint8_t* block = nullptr;
    std::string problem;  // why the report is Invalid
};

// data/length: what arrived on the wire, i.e. the report without its id byte.
WriteReport decodeWriteReport(const BootloaderModel& model, const uint8_t* data, size_t length);

const char* reportKindName(ReportKind kind);

}  // namespace kolbix::sim
