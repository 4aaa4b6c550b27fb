#include "flash/production_summary.h"

#include <algorithm>

#include "base/format_string.h"
#include "flash/exit_codes.h"

namespace kolbix::flash {

namespace {

struct Cells {
    std::string port, model, bytes, time, result;
};

// An empty model name means the board was never identified, so the bytes and time are shown as "-"
// instead of figures; the port and result are still given.
Cells cellsOf(const ProductionRow& row) {
    const bool seen = !row.modelName.empty();
    return {row.port, seen ? row.modelName : "-",
            seen ? formatString("%lld", static_cast<long long>(row.result.bytes)) : "-",
            seen ? formatString("%.1f s", row.result.seconds) : "-", resultText(row.result)};
}

// The header is among the lines, so a column is never narrower than its title.
size_t widest(const std::vector<Cells>& lines, std::string Cells::*cell) {
    size_t width = 0;
    for (const Cells& line : lines)
        width = std::max(width, (line.*cell).size());
    return width;
}

// One failed board gives "1 board: 0 programmed, 1 failed"; no rows give "0 boards" with both
// counts 0.
std::string countLine(const std::vector<ProductionRow>& rows) {
    const auto programmed = std::count_if(rows.begin(), rows.end(), [](const ProductionRow& row) {
        return row.result.exitCode == EXIT_PROGRAMMED;
    });
    return formatString("%zu board%s: %zu programmed, %zu failed\n", rows.size(),
                        rows.size() == 1 ? "" : "s", static_cast<size_t>(programmed),
                        rows.size() - static_cast<size_t>(programmed));
}

}  // namespace

std::string resultText(const RunResult& result) {
    if (result.exitCode == EXIT_PROGRAMMED)
        return "programmed";
    return formatString("failed (exit code %d): %s", result.exitCode, result.error.c_str());
}

std::string summaryTable(const std::vector<ProductionRow>& rows) {
    std::vector<ProductionRow> byPort = rows;
    // Ports compare as text, and a port served more than once keeps its rows in finishing order
    // because the sort is stable.
    std::stable_sort(
        byPort.begin(), byPort.end(),
        [](const ProductionRow& a, const ProductionRow& b) { return a.port < b.port; });
    std::vector<Cells> lines = {{"port", "model", "bytes", "time", "result"}};
    for (const ProductionRow& row : byPort)
        lines.push_back(cellsOf(row));
    const int port = static_cast<int>(widest(lines, &Cells::port));
    const int model = static_cast<int>(widest(lines, &Cells::model));
    const int bytes = static_cast<int>(widest(lines, &Cells::bytes));
    const int time = static_cast<int>(widest(lines, &Cells::time));
    std::string table;
    for (const Cells& line : lines) {
        // Bytes and time are right-aligned, the rest left-aligned. With 9500 and 120000 bytes the
        // column is 6 wide, so "9500" gets two spaces before it.
        table += formatString("%-*s  %-*s  %*s  %*s  %s\n", port, line.port.c_str(), model,
                              line.model.c_str(), bytes, line.bytes.c_str(), time,
                              line.time.c_str(), line.result.c_str());
    }
    return table + countLine(rows);
}

// No newline is added here; the caller appends it.
std::string jsonSummaryEvent(const std::vector<ProductionRow>& rows, int exitCode) {
    const auto programmed = std::count_if(rows.begin(), rows.end(), [](const ProductionRow& row) {
        return row.result.exitCode == EXIT_PROGRAMMED;
    });
    return formatString(
        "{\"event\":\"summary\",\"boards\":%zu,\"programmed\":%zu,\"failed\":%zu,"
        "\"exit_code\":%d}",
        rows.size(), static_cast<size_t>(programmed), rows.size() - static_cast<size_t>(programmed),
        exitCode);
}

int productionExitCode(const std::vector<ProductionRow>& rowsInFinishOrder,
                       const RunEnding& ending) {
    if (ending.interrupted)
        return EXIT_INTERRUPTED;
    for (const ProductionRow& row : rowsInFinishOrder) {
        if (row.result.exitCode != EXIT_PROGRAMMED)
            return row.result.exitCode;
    }
    if (ending.outputFailed)
        return EXIT_OUTPUT;
    const size_t wanted = ending.count > 0 ? static_cast<size_t>(ending.count) : 1;
    if (ending.timedOut && rowsInFinishOrder.size() < wanted)
        return EXIT_NO_BOARD;
    return EXIT_PROGRAMMED;
}

}  // namespace kolbix::flash
