/*
 * Checks how a chunk of bytes is packed into fixed-size output reports with the zero bytes left
 * out. The packer hands each finished report to a callback, whose result decides whether packing
 * goes on. Most tests collect the reports through packAll() and compare their data with sequences
 * from counting(), filled up by padded() where a report is not full. The last test covers the zero
 * removal on its own.
 */
#include "gateway/output_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/zero_bytes.h"

namespace kolbix {
namespace {

std::vector<OutputReport> packAll(const std::vector<uint8_t>& chunk) {
    std::vector<OutputReport> reports;
    // Returning true asks for the next report, so the whole chunk is packed.
    packOutputReports(chunk.data(), chunk.size(), [&reports](const OutputReport& report) {
        reports.push_back(report);
        return true;
    });
    return reports;
}

// Report data bytes 1..32 as a vector, so a mismatch prints readably.
std::vector<uint8_t> dataOf(const OutputReport& report) {
    return std::vector<uint8_t>(report.begin() + 1, report.end());
}

// Values wrap after 255, and a zero among them would be dropped by the packer. The tests therefore
// start at 1 or higher and stay below the wrap.
std::vector<uint8_t> counting(size_t count, uint8_t first) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

std::vector<uint8_t> padded(std::vector<uint8_t> data) {
    data.resize(OUTPUT_REPORT_DATA_SIZE, 0);
    return data;
}

TEST(OutputReports, FortyBytesMakeAFullReportAndAPaddedOne) {
    std::vector<uint8_t> chunk = counting(40, 1);
    std::vector<OutputReport> reports = packAll(chunk);
    // Stops the test on a wrong count, since the indexing below needs both reports.
    ASSERT_EQ(reports.size(), 2u);
    for (const OutputReport& report : reports) {
        EXPECT_EQ(report[0], 0) << "report id";
    }
    EXPECT_EQ(dataOf(reports[0]), counting(32, 1));
    // The first report takes 1 to 32, so the second starts at 33 and holds the remaining 8 bytes
    // before its padding.
    EXPECT_EQ(dataOf(reports[1]), padded(counting(8, 33)));
}

TEST(OutputReports, ReportCountFollowsTheNonZeroBytes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> chunk;
        size_t reports;
    };
    std::vector<Case> cases = {
        {"one byte", {0x41}, 1},
        {"exactly one report", counting(32, 1), 1},
        {"one byte past a report", counting(33, 1), 2},
        {"two full reports", counting(64, 1), 2},
        {"zeros only", std::vector<uint8_t>(100, 0), 0},
        {"nothing", {}, 0},
        // 32 non-zero bytes spread over 64 make one report, not two.
        {"zeros do not take a place",
         [] {
             // Builds 0, 1, 0, 2 and so on up to 32.
             std::vector<uint8_t> bytes;
             for (uint8_t b : counting(32, 1)) {
                 bytes.push_back(0);
                 bytes.push_back(b);
             }
             return bytes;
         }(),
         1},
        {"a whole receive buffer", std::vector<uint8_t>(8192, 0x55), 256},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packAll(c.chunk).size(), c.reports) << c.name;
    }
}

TEST(OutputReports, OneByteIsFollowedByThirtyOneZeros) {
    std::vector<OutputReport> reports = packAll({0x41});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(dataOf(reports[0]), padded({0x41}));
}

TEST(OutputReports, ZeroBytesAreLeftOutAndTheOrderKept) {
    std::vector<OutputReport> reports = packAll({0, 'a', 0, 0, 'b', 'c', 0});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(dataOf(reports[0]), padded({'a', 'b', 'c'}));
}

TEST(OutputReports, ARefusedReportDropsTheRestOfTheChunk) {
    std::vector<uint8_t> chunk = counting(100, 1);  // four reports' worth
    int offered = 0;
    size_t accepted =
        packOutputReports(chunk.data(), chunk.size(), [&offered](const OutputReport&) {
            // The first call compares 1 with 2 and accepts; the second compares 2 with 2 and
            // refuses. The refused report is offered but not counted as accepted.
            return ++offered < 2;  // the second write fails
        });
    EXPECT_EQ(offered, 2);
    EXPECT_EQ(accepted, 1u);
}

TEST(ZeroBytes, RemovedInPlaceKeepingTheOrder) {
    // The explicit length is needed because the text begins with a zero byte, where a plain C
    // string would end.
    std::string text("\0ab\0\0c\0", 7);
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // Source and destination are the same buffer, and only the first kept bytes are compared
    // afterwards.
    size_t kept = removeZeroBytes(bytes.data(), bytes.size(), bytes.data());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + kept), "abc");
    EXPECT_EQ(removeZeroBytes(bytes.data(), 0, bytes.data()), 0u);
}

}  // namespace
}  // namespace kolbix
