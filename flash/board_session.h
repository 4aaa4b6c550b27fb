#pragma once
// One board's run of kolbix_flash: its own loader state, console UI and output, driven exactly
// as the window drives the loader's logic (poll step, hot-plug arrivals, beginOperation and the
// idle steps, the timers), until the board is programmed or the run ends otherwise. Sessions
// share nothing but the output and the log mirror, so several can run in threads.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/settings_store.h"
#include "flash/console_ui.h"
#include "flash/flash_events.h"
#include "flash/flash_output.h"
#include "flash/outcome_texts.h"
#include "flash/session_log.h"
#include "loader/core/loader_state.h"
#include "loader/core/operation_outcome.h"
#include "platform/hotplug.h"

namespace kolbix::flash {

struct SessionSettings {
    std::string hexPath;
    std::string elfPath;          // the ELF file to check with; empty: the one beside hexPath
    std::string port;             // the port the board is wanted on, for the result before one came
    bool reboot = true;           // false: leave the board in its bootloader (--no-reboot)
    double timeoutSeconds = -1;   // the wait for a board; below 0 without end
    bool verbose = false;         // the log lines on stderr
    bool announceWaiting = true;  // say once that the run waits for a board
    int interruptFd = -1;         // readable once the run is to stop; -1 when none
    std::function<bool()> interrupted = [] { return false; };
    // Run once the files have been read and found usable, before any board is looked for:
    // --reboot-first asks its board only for a file that can be written.
    std::function<void()> onceFilesRead;
    // Run on every turn of the loop while no board has been found yet (--reboot-first).
    std::function<void()> whileWaiting;
    // A running board was asked into its bootloader: when none comes, it ignored the request.
    bool boardWasAsked = false;
    // Production mode runs sessions side by side: each tells its lines and messages apart by
    // this (its port).
    std::string logPrefix;
};

class BoardSession : private OutcomeListener, private LogSink {
  public:
    BoardSession(SessionSettings settings, platform::Devices devices, FlashOutput& output,
                 LogMirror& mirror);
    BoardSession(const BoardSession&) = delete;
    BoardSession& operator=(const BoardSession&) = delete;
    ~BoardSession();

    // The exit code; the result has been reported to the output.
    int run();

    // Takes the files as run() does before it looks for a board: why no board could be
    // programmed with them (exit code and text), or nothing when they can be used. Production
    // mode asks this once before it serves any board.
    std::optional<SessionEnding> takeFiles();

    const BoardFacts& board() const { return board_; }
    const RunResult& result() const { return result_; }

  private:
    using Clock = std::chrono::steady_clock;

    std::optional<int> afterHandlers();
    void sayMessageBoxes();
    std::optional<int> takeEnding();
    void noteBoardOnline();
    void noteBoardHeldElsewhere();
    std::string busyBoardPort() const;
    void runIdleSteps();
    void waitForEvents(Clock::time_point until);
    void fireDueTimers();
    void drainHotplug();
    bool waitingForBoard() const;
    bool finishingPass() const;
    int finish(int exitCode, const std::string& error);
    int finishInterrupted();
    int finishNoBoard();
    FileNames fileNames() const;

    void operationBegan(OperationKind kind, int64_t bytes) override;
    void stageBegan(OperationStage stage) override;
    void progressed(int done, int total) override;
    void operationEnded(const OperationOutcome& outcome) override;
    void logLine(const std::string& line) override;

    SessionSettings settings_;
    FlashOutput& output_;
    LogMirror& mirror_;
    MemorySettingsStore store_;  // the command keeps nothing from run to run
    LoaderState state_;
    ConsoleUi ui_;
    platform::HotplugMonitor hotplug_;

    Clock::time_point start_;
    Clock::time_point boardSince_;
    Clock::time_point waitDeadline_ = Clock::time_point::max();
    bool searched_ = false;
    bool busyAnnounced_ = false;  // said once that another program holds the board
    uint32_t reportedOnline_ = 0;
    bool operationBegun_ = false;
    int64_t bytesToWrite_ = -1;               // taken when the operation began; -1 before
    std::optional<OperationOutcome> ending_;  // how the operation ended, not yet acted on
    bool rebooted_ = false;
    Phase phase_ = Phase::Erasing;
    int percent_ = 0;
    BoardFacts board_;
    RunResult result_;
};

// Whether the last search found a bootloader that another program (the window, another
// kolbix_flash) holds locked, and so left it alone.
bool boardHeldElsewhere(const LoaderState& state);

}  // namespace kolbix::flash
