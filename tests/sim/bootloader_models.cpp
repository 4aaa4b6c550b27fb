/*
 * Finds a model's row by its usage in a fixed table, then works out from that row's layout and
 * block size how the data of one write report is divided.
 */
#include "tests/sim/bootloader_models.h"

namespace kolbix::sim {
namespace {

constexpr BootloaderModel MODELS[] = {
    {25, 15872, 128, ReportLayout::Avr, "AT90USB162", 512, 0, false},
    {26, 64512, 256, ReportLayout::Avr, "AT90USB646", 2048, 0, false},
    {27, 32256, 128, ReportLayout::Avr, "ATMEGA32U4", 1024, 0, false},
    {28, 130048, 256, ReportLayout::AvrPaged, "AT90USB1286", 4096, 0, false},
    {29, 131072, 1024, ReportLayout::Arm, "MK20DX128", 0, 1024, true},
    {30, 262144, 1024, ReportLayout::Arm, "MK20DX256", 0, 2048, false},
    {31, 524288, 1024, ReportLayout::Arm, "unknown ARM", 0, 4096, false},
    {32, 63488, 512, ReportLayout::Arm, "MKL26Z64", 0, 1024, true},
    {33, 262144, 1024, ReportLayout::Arm, "MK20DX256", 0, 2048, false},
};

}  // namespace

const BootloaderModel* findBootloaderModel(uint32_t usage) {
    for (const BootloaderModel& m : MODELS) {
        if (m.usage == usage)
            return &m;
    }
    return nullptr;
}

// AvrPaged takes the same 2-byte prefix as Avr; Arm alone uses 64.
size_t blockOffset(const BootloaderModel& model) {
    return model.layout == ReportLayout::Arm ? 64 : 2;
}

// Usage 25 gives 2 + 128 = 130 bytes, usage 29 gives 64 + 1024 = 1088.
size_t reportDataLength(const BootloaderModel& model) {
    return blockOffset(model) + model.blockSize;
}

}  // namespace kolbix::sim
