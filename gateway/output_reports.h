#pragma once
// The board takes the stream as fixed 33-byte output reports: report id 0, then 32 data bytes,
// whatever report length the device itself declares.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kolbix {

constexpr size_t OUTPUT_REPORT_SIZE = 33;
constexpr size_t OUTPUT_REPORT_DATA_SIZE = OUTPUT_REPORT_SIZE - 1;

using OutputReport = std::array<uint8_t, OUTPUT_REPORT_SIZE>;

// Takes one finished report; false stops the packing (the rest of the input is dropped).
using OutputReportSink = std::function<bool(const OutputReport& report)>;

// Packs the non-zero bytes of one received chunk into output reports and hands them to sink in
// order; the last one is padded with zero bytes. Nothing carries over to the next chunk, and a
// chunk without a non-zero byte gives no report. Returns how many reports sink accepted.
size_t packOutputReports(const uint8_t* bytes, size_t count, const OutputReportSink& sink);

}  // namespace kolbix
