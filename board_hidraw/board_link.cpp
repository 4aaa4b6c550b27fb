/*
 * Keeps one report buffer for an open board and sends writes and commands through it. The
 * constructor sets the layout, and both public calls check it before send() uses it.
 */
#include "board_hidraw/board_link.h"

namespace kolbix {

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
    // Overwrites the whole buffer, so nothing of the previous report remains.
    fillWriteReport(*layout_, address, block, report_.data());
    return hidWriteReport(access_, devices_, device_, report_.data(), report_.size(),
                          layout_->retryMs, &lastWriteErrno_);
}

}  // namespace kolbix
