/*
 * Assembles HID report descriptors as flat byte vectors. Small helpers each append one group of
 * items, and the two builders call them in the order a HID parser relies on: usage page, top-level
 * usage and collection start, value range and field size, main items, collection end. For the
 * bootloader, the variant changes single values on the way, and a name table turns text into that
 * variant.
 */
#include "tests/sim/report_descriptors.h"

namespace kolbix::sim {
namespace {

constexpr uint16_t BOOTLOADER_USAGE_PAGE = 0xFF9C;
constexpr uint16_t STREAM_USAGE_PAGE = 0xFFC9;
constexpr uint8_t MODEL_27_VALUE_USAGE = 0x2D;

// The page goes low byte first after the two-byte Usage Page prefix, so 0xFF9C becomes 06 9C FF.
void usagePage(std::vector<uint8_t>& d, uint16_t page) {
    d.insert(d.end(), {0x06, uint8_t(page & 0xFF), uint8_t(page >> 8)});
}

// The maximum takes the two-byte form because HID limits are signed and a one-byte 0xFF would mean
// -1. These are global items, so one call covers every main item that follows.
void byteField(std::vector<uint8_t>& d) {
    d.insert(d.end(), {0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08});  // 0..255, 8 bits
}

// One main item of count bytes with one usage: one value capability for the host.
void valueItem(std::vector<uint8_t>& d, uint8_t usage, uint8_t mainTag, size_t count) {
    // A usage applies to the next main item alone, so each item brings its own. The count needs
    // two bytes: 1088 is sent as 40 04.
    d.insert(d.end(),
             {0x09, usage, 0x96, uint8_t(count & 0xFF), uint8_t(count >> 8), mainTag, 0x02});
}

constexpr uint8_t INPUT = 0x81, OUTPUT = 0x91, FEATURE = 0xB1;

}  // namespace

bool parseDescriptorVariant(const std::string& text, DescriptorVariant* out) {
    static const struct {
        const char* name;
        DescriptorVariant variant;
    } NAMES[] = {{"normal", DescriptorVariant::Normal},
                 {"wrong-usage-page", DescriptorVariant::WrongUsagePage},
                 {"usage-34", DescriptorVariant::Usage34},
                 {"two-values", DescriptorVariant::TwoOutputValues},
                 {"other-value-usage", DescriptorVariant::OtherValueUsage},
                 {"product-0483", DescriptorVariant::Product0483}};
    for (const auto& n : NAMES) {
        if (text == n.name) {
            *out = n.variant;
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> bootloaderReportDescriptor(const BootloaderModel& model,
                                                DescriptorVariant variant) {
    std::vector<uint8_t> d;
    // Product0483 matches none of the variant checks here and so gives the same bytes as Normal.
    usagePage(d, variant == DescriptorVariant::WrongUsagePage ? 0xFF00 : BOOTLOADER_USAGE_PAGE);
    uint8_t usage = variant == DescriptorVariant::Usage34 ? 34 : uint8_t(model.usage);
    d.insert(d.end(), {0x09, usage, 0xA1, 0x01});
    byteField(d);
    // Only model 27's value usage is fixed; the others use another one so that a host which
    // wrongly insists on 0x2D for every model shows up.
    uint8_t valueUsage = model.usage == 27 ? MODEL_27_VALUE_USAGE : 0x2E;
    if (variant == DescriptorVariant::OtherValueUsage)
        valueUsage = 0x2E;
    size_t length = reportDataLength(model);
    if (variant == DescriptorVariant::TwoOutputValues) {
        // The total stays the same, 129 + 1 = 130 bytes for model 27, so just the number of values
        // differs.
        valueItem(d, valueUsage, OUTPUT, length - 1);
        valueItem(d, 0x2F, OUTPUT, 1);
    } else {
        valueItem(d, valueUsage, OUTPUT, length);
    }
    d.push_back(0xC0);
    return d;
}

std::vector<uint8_t> streamReportDescriptor() {
    std::vector<uint8_t> d;
    usagePage(d, STREAM_USAGE_PAGE);
    d.insert(d.end(), {0x09, 0x04, 0xA1, 0x01});
    byteField(d);
    valueItem(d, 0x75, INPUT, STREAM_REPORT_SIZE);
    valueItem(d, 0x76, OUTPUT, STREAM_REPORT_SIZE);
    valueItem(d, 0x77, FEATURE, FEATURE_REPORT_SIZE);
    d.push_back(0xC0);
    return d;
}

}  // namespace kolbix::sim
