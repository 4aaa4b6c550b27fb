/*
 * Picks a running board that can be asked to reboot and sends it one request per due call. The
 * constructor keeps the board's serial and HID ways in their listed order. Each sendDue() takes
 * the front one, so a way is tried once and an empty list ends the sending.
 */
#include "flash/reboot_first.h"

#include "base/log.h"

namespace kolbix::flash {

namespace {

// A disk is ejected on the way to its board's HID request, never asked on its own.
bool isRequestWay(const RebootInterface& i) {
    return i.way == RebootWay::Serial || i.way == RebootWay::Hid;
}

}  // namespace

std::optional<ListedBoard> runningBoardToAsk(const std::vector<ListedBoard>& boards) {
    for (const ListedBoard& board : boards) {
        if (board.inBootloader)
            continue;
        for (const RebootInterface& i : board.interfaces) {
            if (isRequestWay(i))
                return board;
        }
    }
    return std::nullopt;
}

RebootRequests::RebootRequests(platform::Devices devices, std::FILE* messages,
                               const ListedBoard& board)
    : run_(devices, messages) {
    for (const RebootInterface& i : board.interfaces) {
        if (isRequestWay(i))
            left_.push_back(i);
    }
}

void RebootRequests::sendDue(Clock::time_point now) {
    // lastSent_ is empty before the first request, so the first call sends without waiting.
    if (left_.empty() || (lastSent_ && now - *lastSent_ < REBOOT_REQUEST_PERIOD))
        return;
    const RebootInterface next = left_.front();
    left_.erase(left_.begin());
    // Set before the request goes out: a node that cannot be opened still uses up its way and its
    // 4100 ms.
    lastSent_ = now;
    logLine("reboot request (%s) to %s", rebootWayName(next.way), next.nodePath.c_str());
    if (next.way == RebootWay::Serial) {
        serial_reboot(&run_, next.nodePath);
        return;
    }
    int error = 0;
    DeviceHandle node = run_.devices.hid->open(next.hidInfo, false, &error);
    if (!node.isOpen()) {
        logLine("cannot open %s for the reboot request, errno=%d", next.nodePath.c_str(), error);
        return;
    }
    hid_send_feature(
        &run_, HidRebootTarget{std::move(node), next.hidInfo.vendorId, next.hidInfo.productId});
}

}  // namespace kolbix::flash
