#pragma once
// Where a run's events go: stderr for people (a progress bar on a terminal, plain lines
// elsewhere), stdout for --json. One object may serve several board sessions at once; each call
// writes whole lines under its lock. A failed write to stdout is noted (and said once on
// stderr) for the sessions to end the run where no board is left half written; what people
// read on stderr is written as well as it can be.
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "flash/flash_events.h"

namespace kolbix::flash {

enum class OutputStyle { Bar, Plain, Json };

// Json with --json; else a bar when standard error is a terminal that can draw one (TERM set
// and not "dumb": a job runner's pty has none), plain lines when not. `term` may be null.
OutputStyle chooseOutputStyle(bool json, bool errorIsTerminal, const char* term);

class FlashOutput {
  public:
    // `terminalColumns` gives the width of the terminal stderr shows, asked at every draw of the
    // bars (so it should be cheap); none, or 0, stands for 80.
    FlashOutput(OutputStyle style, std::FILE* out, std::FILE* err,
                std::function<int()> terminalColumns = {});

    void waiting();
    // The board on `port` is held by another program; the run waits for it.
    void busy(const std::string& port, const platform::LockHolder& holder);
    void board(const BoardFacts& board);
    void progress(const std::string& port, Phase phase, int percent);
    void result(const std::string& port, const RunResult& result);
    // A message for the user on stderr, "kolbix_flash: " before it.
    void message(const std::string& text);
    // A log line of -v, as it stands.
    void logLine(const std::string& line);
    // Text for stdout as it stands (--list, the summary of --all).
    void writeOut(const std::string& text);
    // Whether a write to stdout has failed: nobody reads the events any more.
    bool outputFailed() const { return outputFailed_.load(); }

  private:
    struct Shown {
        Phase phase = Phase::Erasing;
        int step = -1;  // the last percent (bar, JSON) or tenth (plain lines) written
    };
    void clearBar();
    void drawBars();
    void writeLine(std::FILE* stream, const std::string& line);
    void writeOutLocked(const std::string& text);

    const OutputStyle style_;
    std::FILE* const out_;
    std::FILE* const err_;
    const std::function<int()> terminalColumns_;
    std::mutex lock_;
    std::map<std::string, Shown> shown_;  // by port
    // The bars of the boards under way (one with a single board, one per port with --all), by
    // port, and how many of them are on the terminal's last lines, the cursor after the last.
    // Each is laid out anew at every draw, for the terminal's width of that moment.
    struct Bar {
        Phase phase = Phase::Erasing;
        int percent = 0;
    };
    std::map<std::string, Bar> bars_;
    int drawnBars_ = 0;
    std::atomic<bool> outputFailed_{false};
};

}  // namespace kolbix::flash
