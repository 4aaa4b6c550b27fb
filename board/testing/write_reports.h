#pragma once
// Whole write reports, one new buffer each, for tests and benchmarks to compare with or to send
// themselves. The programs lay their reports out in the one buffer of their BoardLink.
#include <cstdint>
#include <optional>
#include <vector>

#include "board/write_report.h"

namespace kolbix::testing {

struct WriteReport {
    std::vector<uint8_t> bytes;  // the complete report, report id first
    int retryMs;
};

// The report that writes `block` (the model's block size in bytes, or zeros when null) at
// `address`; nothing when the model is unknown.
inline std::optional<WriteReport> buildWriteReport(BoardModel model, uint32_t address,
                                                   const uint8_t* block) {
    const std::optional<ReportLayout> layout = reportLayoutFor(model);
    if (!layout) {
        return std::nullopt;
    }
    WriteReport report{std::vector<uint8_t>(layout->reportSize()), layout->retryMs};
    fillWriteReport(*layout, address, block, report.bytes.data());
    return report;
}

// A command report: `code` in the address field, an all-zero block.
inline std::optional<WriteReport> buildCommandReport(BoardModel model, uint32_t code) {
    return buildWriteReport(model, code, nullptr);
}

}  // namespace kolbix::testing
