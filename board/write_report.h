#pragma once
// The bootloader's one message, a HID output report carrying an address and one block, in
// the layout of the board's model. Commands are reports whose address is a code and whose
// block is zero.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "board/board_catalogue.h"
#include "board/hid_device.h"

namespace kolbix {

// How long a refused report is offered again. The ARM bootloaders refuse reports while they
// erase; the AVR ones take a report or fail, so a second offer gains nothing.
constexpr int ARM_RETRY_MS = 2500;
constexpr int AVR_RETRY_MS = 0;

constexpr int AVR_HEADER_SIZE = 3;   // report id, 16-bit address
constexpr int ARM_HEADER_SIZE = 65;  // report id, 32-bit address, 60 reserved bytes

// How one model's reports are laid out.
struct ReportLayout {
    ReportFormat format;
    size_t headerSize;  // report id and address field
    size_t blockSize;
    int retryMs;
    size_t reportSize() const { return headerSize + blockSize; }
};

// Nothing when the model is unknown.
std::optional<ReportLayout> reportLayoutFor(BoardModel model);

// Fills `report` (layout.reportSize() bytes) with the report that writes `block` (the layout's
// block size, or zeros when null) at `address`.
void fillWriteReport(const ReportLayout& layout, uint32_t address, const uint8_t* block,
                     uint8_t* report);

}  // namespace kolbix
