#include "board_hidraw/board_link.h"

#include <cstring>
#include <string>

#include "base/log.h"

namespace kolbix {

namespace {

// The retry loop's own line keeps its fixed text and the quiet rule; this one says which node
// refused the report and why, each time, since the operation ends on it.
void logRefusedReport(const std::string& nodePath, int error) {
    if (error != 0) {
        logLine("%swrite to %s failed: %s", platform::hidLogTag(), nodePath.c_str(),
                std::strerror(error));
    } else {
        logLine("%swrite to %s failed: the node took only part of the report",
                platform::hidLogTag(), nodePath.c_str());
    }
}

}  // namespace

BoardLink::BoardLink(const platform::Devices& devices, HidAccess& access, HidDevice* device)
    : devices_(devices), access_(access), device_(device) {
    if (device_) {
        layout_ = reportLayoutFor(device_->model);
    }
    if (layout_) {
        report_.resize(layout_->reportSize());
    }
}

int BoardLink::writeBlock(uint32_t address, ByteSpan block) {
    // Nothing is sent here, so an errno left from an earlier failure is cleared.
    if (!layout_ || !block.data || block.size != layout_->blockSize) {
        lastWriteErrno_ = 0;
        return -1;
    }
    return send(address, block.data);
}

int BoardLink::sendCommand(uint32_t code) {
    if (!layout_) {
        lastWriteErrno_ = 0;
        return -1;
    }
    return send(code, nullptr);
}

int BoardLink::send(uint32_t address, const uint8_t* block) {
    fillWriteReport(*layout_, address, block, report_.data());
    lastWriteErrno_ = 0;
    if (hidWriteReport(access_, devices_, device_, report_.data(), report_.size(), layout_->retryMs,
                       &lastWriteErrno_) == 0) {
        return 0;
    }
    logRefusedReport(device_->nodePath, lastWriteErrno_);
    return -1;
}

}  // namespace kolbix
