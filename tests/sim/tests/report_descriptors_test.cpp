/*
 * Reads the generated descriptors back through a small independent HID item parser, so the tests
 * compare what a host would see instead of raw bytes. The parser walks the items, remembers the
 * current page, usage and count, and records them at the collection and at each output item. The
 * tests then check every model, the deviating variants and the stream interface.
 */
#include "tests/sim/report_descriptors.h"

#include <gtest/gtest.h>

namespace kolbix::sim {
namespace {

// What a host reads from a descriptor: page and usage of the collection, and per output
// main item its usage and byte count.
struct Parsed {
    uint32_t page = 0, usage = 0;
    std::vector<std::pair<uint32_t, uint32_t>> outputs;  // usage, count
};

// Handles just the items these tests need and expects complete ones, since it reads the data bytes
// an item's prefix announces.
Parsed parse(const std::vector<uint8_t>& d) {
    Parsed p;
    uint32_t page = 0, usage = 0, count = 0;
    bool inCollection = false;
    for (size_t i = 0; i < d.size();) {
        uint8_t prefix = d[i];
        // The low two bits give the data size, where 3 stands for four bytes.
        size_t size = prefix & 3;
        if (size == 3)
            size = 4;
        uint32_t v = 0;
        // Data is low byte first, so 06 9C FF yields page 0xFF9C.
        for (size_t k = 0; k < size; ++k)
            v |= uint32_t(d[i + 1 + k]) << (8 * k);
        // Dropping the size bits lets one case match every length of an item: 0x95 and 0x96 both
        // become 0x94.
        switch (prefix & 0xFC) {
            case 0x04:
                page = v;
                break;
            case 0x08:
                usage = v;
                break;
            case 0x94:
                count = v;
                break;
            case 0xA0:
                // Copied now because the value items inside the collection overwrite the current
                // usage.
                p.page = page;
                p.usage = usage;
                inCollection = true;
                break;
            case 0x90:
                if (inCollection)
                    p.outputs.push_back({usage, count});
                break;
        }
        i += 1 + size;
    }
    return p;
}

TEST(ReportDescriptors, BootloaderOfEveryModelHasOneOutputValueOfItsLength) {
    for (uint32_t model = 25; model <= 33; ++model) {
        const BootloaderModel& m = *findBootloaderModel(model);
        Parsed p = parse(bootloaderReportDescriptor(m, DescriptorVariant::Normal));
        EXPECT_EQ(p.page, 0xFF9Cu);
        EXPECT_EQ(p.usage, model);
        ASSERT_EQ(p.outputs.size(), 1u) << model;
        EXPECT_EQ(p.outputs[0].second, reportDataLength(m));
        // The value usage is checked for model 27 alone, as the builder gives the other models a
        // different one.
        if (model == 27) {
            EXPECT_EQ(p.outputs[0].first, 0x2Du);
        }
    }
}

TEST(ReportDescriptors, VariantsDeviateInExactlyTheirOneProperty) {
    const BootloaderModel& m27 = *findBootloaderModel(27);
    Parsed page = parse(bootloaderReportDescriptor(m27, DescriptorVariant::WrongUsagePage));
    EXPECT_EQ(page.page, 0xFF00u);
    EXPECT_EQ(page.usage, 27u);
    Parsed usage = parse(bootloaderReportDescriptor(m27, DescriptorVariant::Usage34));
    EXPECT_EQ(usage.page, 0xFF9Cu);
    EXPECT_EQ(usage.usage, 34u);
    Parsed two = parse(bootloaderReportDescriptor(m27, DescriptorVariant::TwoOutputValues));
    // Counts the items without looking at their usages or lengths.
    EXPECT_EQ(two.outputs.size(), 2u);
    Parsed other = parse(bootloaderReportDescriptor(m27, DescriptorVariant::OtherValueUsage));
    ASSERT_EQ(other.outputs.size(), 1u);
    EXPECT_NE(other.outputs[0].first, 0x2Du);
    DescriptorVariant v;
    EXPECT_TRUE(parseDescriptorVariant("product-0483", &v));
    EXPECT_EQ(v, DescriptorVariant::Product0483);
    // Names are matched with exact case.
    EXPECT_FALSE(parseDescriptorVariant("Normal", &v));
}

TEST(ReportDescriptors, StreamInterfaceUsesTheVendorPage) {
    Parsed p = parse(streamReportDescriptor());
    EXPECT_EQ(p.page, 0xFFC9u);
    ASSERT_EQ(p.outputs.size(), 1u);
    // The parser ignores input and feature items, so this covers just the 32-byte output report.
    EXPECT_EQ(p.outputs[0].second, STREAM_REPORT_SIZE);
}

}  // namespace
}  // namespace kolbix::sim
