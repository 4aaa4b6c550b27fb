#pragma once
// --reboot-first: the reboot tool's requests to one running board, one way after the other,
// while the session waits for that board's bootloader on the same port.
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "flash/board_list.h"
#include "platform/devices.h"
#include "reboot/reboot_run.h"

namespace kolbix::flash {

// The reboot tool gives each request this long (its 41 status reads) before it asks again.
constexpr std::chrono::milliseconds REBOOT_REQUEST_PERIOD{4100};

// The running board to ask: the first with a way to ask it, or none.
std::optional<ListedBoard> runningBoardToAsk(const std::vector<ListedBoard>& boards);

class RebootRequests {
  public:
    using Clock = std::chrono::steady_clock;

    // `devices` should be narrowed to the board's port, so that a disk to eject is its own.
    RebootRequests(platform::Devices devices, std::FILE* messages, const ListedBoard& board);

    // Sends the next request when the last one has had its time; nothing once all are sent.
    void sendDue(Clock::time_point now);

  private:
    RebootRun run_;
    std::vector<RebootInterface> left_;  // serial ports first, then HID interfaces
    std::optional<Clock::time_point> lastSent_;
};

}  // namespace kolbix::flash
