#pragma once
// What production mode tells at its end: one row per board it served, as a table on stdout or
// one JSON event, and the exit code of the whole run. Pure, so the texts are tested as they
// stand.
#include <string>
#include <vector>

#include "flash/flash_events.h"

namespace kolbix::flash {

struct ProductionRow {
    std::string port;
    std::string modelName;  // empty when the board left before its session saw it
    RunResult result;
};

// "programmed", or "failed (exit code 4): the board did not take a block".
std::string resultText(const RunResult& result);

// A header, one line per row ordered by port (boards of one port in the order they came),
// columns as wide as their widest cell, and a closing count. Every line ends with '\n'.
std::string summaryTable(const std::vector<ProductionRow>& rows);

std::string jsonSummaryEvent(const std::vector<ProductionRow>& rows, int exitCode);

// How the run ended, besides its rows.
struct RunEnding {
    bool interrupted = false;   // SIGINT or SIGTERM
    bool timedOut = false;      // --timeout passed with no board being served
    int count = 0;              // --count, 0 when not given
    bool outputFailed = false;  // stdout could not be written, so the run took no more boards
};

// 130 when interrupted; else the code of the first board that failed (rows in the order the
// boards finished); else 7 when stdout failed; else 3 when the timeout ended the run before
// --count boards, or before any board without --count; else 0.
int productionExitCode(const std::vector<ProductionRow>& rowsInFinishOrder,
                       const RunEnding& ending);

}  // namespace kolbix::flash
