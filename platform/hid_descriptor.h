#pragma once
// A HID report descriptor reduced to what the system needs of it, in the sense the USB HID
// class definition gives the top-level collection and the output value capabilities.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kolbix::platform {

struct HidCapabilities {
    uint16_t usagePage = 0;  // of the first top-level collection
    uint16_t usage = 0;
    // One entry per non-constant Output main item of that collection with a report size above
    // 1 bit: its usage (the item's Usage, else its Usage Minimum; 0 when it has neither).
    std::vector<uint16_t> outputValueUsages;
};

// False when the descriptor is malformed (truncated item, collection underflow, no top-level
// collection, ...); *caps is then unspecified.
bool parseReportDescriptor(const uint8_t* descriptor, size_t length, HidCapabilities* caps);

}  // namespace kolbix::platform
