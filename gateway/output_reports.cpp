/*
 * Drops zero bytes and gathers the rest into fixed-size reports, handing each to the sink as it
 * fills.
 */
#include "gateway/output_reports.h"

namespace kolbix {

size_t packOutputReports(const uint8_t* bytes, size_t count, const OutputReportSink& sink) {
    OutputReport report{};
    size_t filled = 0;
    size_t accepted = 0;
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == 0) {
            continue;
        }
        // Index 0 stays the report id, so data starts at 1.
        report[1 + filled++] = bytes[i];
        if (filled == OUTPUT_REPORT_DATA_SIZE) {
            if (!sink(report)) {
                return accepted;
            }
            ++accepted;
            // Without this, a partly filled last report would carry old bytes as padding.
            report.fill(0);
            filled = 0;
        }
    }
    if (filled > 0 && sink(report)) {
        ++accepted;
    }
    return accepted;
}

}  // namespace kolbix
