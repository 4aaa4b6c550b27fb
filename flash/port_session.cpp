#include "flash/port_session.h"

namespace kolbix::flash {

PortSession::PortSession(std::string port, SessionSettings settings, platform::Devices machine,
                         FlashOutput& output, LogMirror& mirror, std::function<void()> finished)
    : port_(std::move(port)),
      devices_(machine, port_),
      session_(std::move(settings), devices_.devices(), output, mirror),
      thread_([this, finished = std::move(finished)] {
          session_.run();
          finishedAt_ = std::chrono::steady_clock::now();
          done_.store(true, std::memory_order_release);
          finished();
      }) {}

PortSession::~PortSession() {
    if (thread_.joinable())
        thread_.join();
}

}  // namespace kolbix::flash
