/*
 * Turns the raw bytes of a bootloader write report into a WriteReport: a flash block, a reboot, an
 * updater start, or an invalid report with a reason. The length is checked first, then the address
 * is read in the model's layout, and command addresses are matched before the block alignment and
 * range checks. Nothing is kept between calls.
 */
#include "tests/sim/write_report.h"

#include "board/protocol_codes.h"

namespace kolbix::sim {
namespace {

bool allZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0)
            return false;
    }
    return true;
}

uint32_t addressField(const BootloaderModel& model, const uint8_t* d) {
    switch (model.layout) {
        case ReportLayout::Avr:
            return d[0] | (d[1] << 8);
        case ReportLayout::AvrPaged:
            // The two bytes hold address bits 8 to 23, so bytes 0x34, 0x01 give 0x13400 and the
            // low eight bits are always zero.
            return (d[0] << 8) | (d[1] << 16);
        case ReportLayout::Arm:
            break;
    }
    // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
    return d[0] | (d[1] << 8) | (d[2] << 16) | (uint32_t(d[3]) << 24);
}

// The reboot address as each layout can carry it: the AVR formats only have 16 bits.
uint32_t rebootField(const BootloaderModel& model) {
    switch (model.layout) {
        case ReportLayout::Avr:
            return REBOOT_ADDRESS & 0xFFFF;
        case ReportLayout::AvrPaged:
            // Drops the same bits addressField cannot produce, so the two values can compare
            // equal.
            return REBOOT_ADDRESS & 0xFFFF00;
        case ReportLayout::Arm:
            break;
    }
    return REBOOT_ADDRESS;
}

WriteReport invalid(uint32_t address, std::string why) {
    // Kind stays Invalid and block stays null from the struct defaults.
    WriteReport r;
    r.address = address;
    r.problem = std::move(why);
    return r;
}

}  // namespace

WriteReport decodeWriteReport(const BootloaderModel& model, const uint8_t* data, size_t length) {
    size_t expected = reportDataLength(model);
    if (length != expected) {
        return invalid(
            0, "length " + std::to_string(length) + ", expected " + std::to_string(expected));
    }
    uint32_t address = addressField(model, data);
    // The 60 bytes at indexes 4 to 63 follow the four address bytes.
    if (model.layout == ReportLayout::Arm && !allZero(data + 4, 60)) {
        return invalid(address, "header bytes 5-64 not zero");
    }
    const uint8_t* block = data + blockOffset(model);
    bool isCommand = address == rebootField(model) ||
                     (model.layout == ReportLayout::Arm && address == UPDATER_START_CODE);
    if (isCommand) {
        if (!allZero(block, model.blockSize))
            return invalid(address, "command with data");
        // The code is no flash address either, so such a board takes it for a bad report.
        if (address == UPDATER_START_CODE && !model.hasUpdater)
            return invalid(address, "start-updater on a model without an updater");
        WriteReport r;
        r.kind = address == UPDATER_START_CODE ? ReportKind::UpdaterStart : ReportKind::Reboot;
        r.address = address;
        return r;
    }
    if (address % model.blockSize != 0)
        return invalid(address, "address not on a block");
    if (address >= model.codeSize)
        return invalid(address, "address beyond the code size");
    WriteReport r;
    r.kind = ReportKind::Block;
    r.address = address;
    // Points into the caller's data without copying, so that buffer must outlive the report.
    r.block = block;
    return r;
}

const char* reportKindName(ReportKind kind) {
    switch (kind) {
        case ReportKind::Block:
            return "block";
        case ReportKind::Reboot:
            return "reboot";
        case ReportKind::UpdaterStart:
            return "updater_start";
        case ReportKind::Invalid:
            break;
    }
    return "invalid";
}

}  // namespace kolbix::sim
