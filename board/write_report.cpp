#include "board/write_report.h"

#include <cstring>

#include "board/board_catalogue.h"

namespace kolbix {

namespace {

WriteReport avrReport(uint32_t addressField, const uint8_t* block, int32_t blockSize) {
    WriteReport report{std::vector<uint8_t>(AVR_HEADER_SIZE + blockSize, 0), AVR_RETRY_MS};
    report.bytes[1] = static_cast<uint8_t>(addressField);
    report.bytes[2] = static_cast<uint8_t>(addressField >> 8);
    if (block) {
        std::memcpy(report.bytes.data() + AVR_HEADER_SIZE, block, blockSize);
    }
    return report;
}

WriteReport armReport(uint32_t address, const uint8_t* block, int32_t blockSize) {
    WriteReport report{std::vector<uint8_t>(ARM_HEADER_SIZE + blockSize, 0), ARM_RETRY_MS};
    for (int i = 0; i < 4; ++i) {
        report.bytes[1 + i] = static_cast<uint8_t>(address >> (8 * i));
    }
    if (block) {
        std::memcpy(report.bytes.data() + ARM_HEADER_SIZE, block, blockSize);
    }
    return report;
}

}  // namespace

std::optional<WriteReport> buildWriteReport(BoardModel model, uint32_t address,
                                            const uint8_t* block) {
    const BoardModelInfo* info = findBoardModel(model);
    if (!info) {
        return std::nullopt;
    }
    switch (reportFormatFor(info->codeSize)) {
        case ReportFormat::FORMAT_ARM:
            return armReport(address, block, info->blockSize);
        case ReportFormat::FORMAT_AVR_PAGED:
            // Every block of this chip starts on a 256-byte boundary, so the shift loses nothing.
            return avrReport(address >> 8, block, info->blockSize);
        case ReportFormat::FORMAT_AVR:
            return avrReport(address, block, info->blockSize);
    }
    return std::nullopt;
}

std::optional<WriteReport> buildCommandReport(BoardModel model, uint32_t code) {
    return buildWriteReport(model, code, nullptr);
}

}  // namespace kolbix
