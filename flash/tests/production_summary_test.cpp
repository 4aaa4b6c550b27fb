#include "flash/production_summary.h"

#include <gtest/gtest.h>

namespace kolbix::flash {
namespace {

ProductionRow programmed(const std::string& port, const std::string& model, int64_t bytes,
                         double seconds) {
    return {port, model, {0, bytes, seconds, ""}};
}

// The row gets 0 bytes and a fixed 2.0 seconds, which is why a failed board shows "0" and "2.0 s"
// in the table.
ProductionRow failed(const std::string& port, const std::string& model, int code,
                     const std::string& why) {
    return {port, model, {code, 0, 2.0, why}};
}

TEST(SummaryTable, ColumnsAsWideAsTheirCellsRowsByPort) {
    // Rows come in out of port order, and the two for port 1-1 must keep their given order. The
    // one with no model, bytes or time prints dashes; 0.96 seconds rounds to 1.0.
    const std::vector<ProductionRow> rows = {
        programmed("3-1", "Kolbix Summit (MK20DX256)", 262144, 12.34),
        failed("1-1", "Kolbix Fjord (ATMEGA32U4)", 4, "the board did not take a block"),
        programmed("2-1", "Kolbix Wisp (AT90USB162)", 6532, 0.96),
        {"1-1", "", {3, 0, 0, "no board came within the timeout"}},
    };
    EXPECT_EQ(summaryTable(rows),
              "port  model                       bytes    time  result\n"
              "1-1   Kolbix Fjord (ATMEGA32U4)       0   2.0 s  failed (exit code 4): the board "
              "did not take a block\n"
              "1-1   -                               -       -  failed (exit code 3): no board "
              "came within the timeout\n"
              "2-1   Kolbix Wisp (AT90USB162)     6532   1.0 s  programmed\n"
              "3-1   Kolbix Summit (MK20DX256)  262144  12.3 s  programmed\n"
              "4 boards: 2 programmed, 2 failed\n");
}

TEST(SummaryTable, NoBoardAtAllIsAHeaderAndTheCount) {
    EXPECT_EQ(summaryTable({}),
              "port  model  bytes  time  result\n"
              "0 boards: 0 programmed, 0 failed\n");
    // With short cells the headings set the widths of port, model and bytes, and a single row is
    // counted as "1 board".
    EXPECT_EQ(summaryTable({programmed("1-2", "M", 5, 1)}),
              "port  model  bytes   time  result\n"
              "1-2   M          5  1.0 s  programmed\n"
              "1 board: 1 programmed, 0 failed\n");
}

TEST(SummaryEvent, CountsAndTheRunsExitCode) {
    EXPECT_EQ(jsonSummaryEvent({programmed("1-1", "M", 5, 1), failed("1-2", "M", 5, "x")}, 5),
              "{\"event\":\"summary\",\"boards\":2,\"programmed\":1,\"failed\":1,\"exit_code\":5}");
}

TEST(ProductionExitCode, InterruptionThenTheFirstFailureThenTheTimeout) {
    const ProductionRow ok = programmed("1-1", "M", 5, 1);
    const ProductionRow write = failed("1-2", "M", 4, "w");
    const ProductionRow reboot = failed("1-3", "M", 5, "r");
    struct Case {
        const char* what;
        std::vector<ProductionRow> rows;
        RunEnding ending;
        int code;
    };
    const Case cases[] = {
        {"all programmed", {ok, ok}, {false, false, 2}, 0},
        {"the first failure, not the worst", {ok, reboot, write}, {false, false, 3}, 5},
        {"interrupted after a failure", {write}, {true, false, 0}, 130},
        {"interrupted with nothing done", {}, {true, false, 4}, 130},
        {"timeout before any board", {}, {false, true, 0}, 3},
        {"timeout after boards, no count", {ok}, {false, true, 0}, 0},
        {"timeout short of the count", {ok, ok}, {false, true, 3}, 3},
        {"timeout short of the count, a failure first", {ok, write}, {false, true, 3}, 4},
        // A reader that went away has seen no summary: success is not for it to assume.
        {"stdout failed, every board programmed", {ok}, {false, false, 2, true}, 7},
        {"stdout failed with no board", {}, {false, false, 0, true}, 7},
        {"stdout failed after a failure", {ok, write}, {false, false, 0, true}, 4},
        {"stdout failed, then interrupted", {ok}, {true, false, 0, true}, 130},
    };
    for (const Case& c : cases)
        EXPECT_EQ(productionExitCode(c.rows, c.ending), c.code) << c.what;
}

}  // namespace
}  // namespace kolbix::flash
