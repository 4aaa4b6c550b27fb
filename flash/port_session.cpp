/*
 * Runs one board's whole session on a thread that the constructor starts and the destructor joins,
 * leaving the outcome for the owner to read once done() is true.
 */
#include "flash/port_session.h"

namespace kolbix::flash {

PortSession::PortSession(std::string port, SessionSettings settings, platform::Devices machine,
                         FlashOutput& output, LogMirror& mirror, std::function<void()> finished)
    : port_(std::move(port)),
      thread_([this, settings = std::move(settings), machine, &output, &mirror,
               finished = std::move(finished)]() mutable {
          run(std::move(settings), machine, output, mirror, finished);
      }) {}

PortSession::~PortSession() {
    if (thread_.joinable())
        thread_.join();
}

void PortSession::run(SessionSettings settings, platform::Devices machine, FlashOutput& output,
                      LogMirror& mirror, const std::function<void()>& finished) {
    {
        const ChosenDevices devices(machine, port_);
        BoardSession session(std::move(settings), devices.devices(), output, mirror);
        session.run();
        // Copied out here because the session and its filtered tables are destroyed when this
        // block ends.
        board_ = session.board();
        result_ = session.result();
    }
    finishedAt_ = std::chrono::steady_clock::now();
    // Stored after the results, so that a thread seeing done() true also sees them complete, and
    // before finished(), so that the run it wakes finds this session ended.
    done_.store(true, std::memory_order_release);
    finished();
}

}  // namespace kolbix::flash
