#pragma once
// One board of production mode: a BoardSession that sees only its USB port, run in a thread of
// its own, since each report's write blocks until that board takes it.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "flash/board_session.h"
#include "flash/port_filter.h"

namespace kolbix::flash {

class PortSession {
  public:
    // Starts at once; `finished` is called on the session's thread when its run has ended.
    PortSession(std::string port, SessionSettings settings, platform::Devices machine,
                FlashOutput& output, LogMirror& mirror, std::function<void()> finished);
    // Waits for the run to end (set the interruption to hurry it).
    ~PortSession();
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;

    const std::string& port() const { return port_; }
    bool done() const { return done_.load(std::memory_order_acquire); }
    // Once done():
    const BoardFacts& board() const { return board_; }
    const RunResult& result() const { return result_; }
    std::chrono::steady_clock::time_point finishedAt() const { return finishedAt_; }

  private:
    // The session is made, run and closed on its own thread: its state's half a megabyte and
    // the board's release cost the other boards nothing.
    void run(SessionSettings settings, platform::Devices machine, FlashOutput& output,
             LogMirror& mirror, const std::function<void()>& finished);

    const std::string port_;
    BoardFacts board_;
    RunResult result_;
    std::chrono::steady_clock::time_point finishedAt_{};
    std::atomic<bool> done_{false};
    std::thread thread_;  // last: it starts once everything it uses is there
};

}  // namespace kolbix::flash
