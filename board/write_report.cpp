#include "board/write_report.h"

#include <cstring>

namespace kolbix {

std::optional<ReportLayout> reportLayoutFor(BoardModel model) {
    const BoardModelInfo* info = findBoardModel(model);
    if (!info) {
        return std::nullopt;
    }
    const ReportFormat format = reportFormatFor(info->codeSize);
    const size_t blockSize = static_cast<size_t>(info->blockSize);
    if (format == ReportFormat::FORMAT_ARM) {
        return ReportLayout{format, ARM_HEADER_SIZE, blockSize, ARM_RETRY_MS};
    }
    return ReportLayout{format, AVR_HEADER_SIZE, blockSize, AVR_RETRY_MS};
}

void fillWriteReport(const ReportLayout& layout, uint32_t address, const uint8_t* block,
                     uint8_t* report) {
    // Clears the report id and the reserved ARM bytes, which matters when the buffer is used
    // again.
    std::memset(report, 0, layout.headerSize);
    switch (layout.format) {
        case ReportFormat::FORMAT_ARM:
            for (int i = 0; i < 4; ++i) {
                report[1 + i] = static_cast<uint8_t>(address >> (8 * i));
            }
            break;
        case ReportFormat::FORMAT_AVR_PAGED:
            // Every block of this chip starts on a 256-byte boundary, so the shift loses nothing.
            address >>= 8;
            // After the shift the address is stored like a plain 16-bit one: 0x1FB00 becomes
            // 0x01FB.
            [[fallthrough]];
        case ReportFormat::FORMAT_AVR:
            report[1] = static_cast<uint8_t>(address);
            report[2] = static_cast<uint8_t>(address >> 8);
            break;
    }
    uint8_t* payload = report + layout.headerSize;
    if (block) {
        // Reads a full block, so `block` must hold layout.blockSize bytes.
        std::memcpy(payload, block, layout.blockSize);
    } else {
        std::memset(payload, 0, layout.blockSize);
    }
}

}  // namespace kolbix
