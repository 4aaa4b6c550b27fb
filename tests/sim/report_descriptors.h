#pragma once
// HID report descriptors of the simulated boards.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/bootloader_models.h"

namespace kolbix::sim {

// Ways a bootloader's descriptor can deviate so that the loader must not accept it.
enum class DescriptorVariant {
    Normal,
    WrongUsagePage,   // 0xFF00 instead of 0xFF9C
    Usage34,          // top-level usage 34, outside the model range
    TwoOutputValues,  // the output report split into two value items
    OtherValueUsage,  // the one output value with usage 0x2E instead of 0x2D
    Product0483,      // a normal descriptor behind the serial product id 0x0483
};

// Parses "normal", "wrong-usage-page", "usage-34", "two-values", "other-value-usage",
// "product-0483".
bool parseDescriptorVariant(const std::string& text, DescriptorVariant* out);

std::vector<uint8_t> bootloaderReportDescriptor(const BootloaderModel& model,
                                                DescriptorVariant variant);

// The running program's vendor interface: 32-byte input and output reports and a 4-byte
// feature report (5 bytes with the report id), no report ids.
std::vector<uint8_t> streamReportDescriptor();

constexpr size_t STREAM_REPORT_SIZE = 32;
constexpr size_t FEATURE_REPORT_SIZE = 4;

}  // namespace kolbix::sim
