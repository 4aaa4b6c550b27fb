#pragma once
// The one way a report reaches an open bootloader: the device tables, the HID access state and
// the device, with one report buffer laid out for the device's model when the link is made.
// A block is checked against the model's block size once and copied straight into the report.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/byte_span.h"
#include "board/write_report.h"
#include "board_hidraw/hid_access.h"

namespace kolbix {

class BoardLink {
  public:
    // `devices` and `access` must outlive the link; `device` may be null (no board open).
    BoardLink(const platform::Devices& devices, HidAccess& access, HidDevice* device);

    // Writes `block` at `address`: 0, or -1 when no board of a known model is open, the block
    // is not exactly the model's block size, or the board does not take the report (logged
    // with the node and the reason).
    int writeBlock(uint32_t address, ByteSpan block);
    // A command: `code` in the address field, an all-zero block. 0 or -1 as above.
    int sendCommand(uint32_t code);

    const HidDevice* device() const { return device_; }
    // Why the last report that failed was not taken: its errno, 0 when none is known (a short
    // write, no board, a block of the wrong size). The operation tells a board that left from
    // one that refused or stopped answering by it.
    int lastWriteErrno() const { return lastWriteErrno_; }

  private:
    int send(uint32_t address, const uint8_t* block);

    const platform::Devices& devices_;
    HidAccess& access_;
    HidDevice* device_;
    std::optional<ReportLayout> layout_;
    std::vector<uint8_t> report_;
    int lastWriteErrno_ = 0;
};

}  // namespace kolbix
