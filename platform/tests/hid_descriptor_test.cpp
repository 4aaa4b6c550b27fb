/*
 * Feeds hand-written HID report descriptors to parseReportDescriptor and checks what it puts into
 * HidCapabilities. Two table-driven suites carry most of the cases: one pairs valid descriptors
 * with the top-level usage page, usage and output usages expected of them, the other holds byte
 * sequences for which the call must return false. The descriptors are either full byte arrays or
 * short fragments joined by concat, so that a case differs from its neighbours only in the items
 * it is about. Separate tests cover a null pointer, every cut-off length of a valid descriptor,
 * and nesting thousands of levels deep.
 */
#include "platform/hid_descriptor.h"

#include <gtest/gtest.h>

#include <vector>

namespace kolbix::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given. Order matters, because an item acts on the state left by
// those before it: a Report Size placed after an Output does not apply to that Output.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

bool parse(const Bytes& d, HidCapabilities* caps) {
    return parseReportDescriptor(d.data(), d.size(), caps);
}

// A bootloader of the kind the loader looks for: vendor page 0xFF9C, the model as the
// collection's usage, one 8-bit output array carrying the write reports.
Bytes bootloaderDescriptor(uint8_t model, uint8_t outputUsage) {
    // The low two bits of an item's first byte give its data length, and the data is
    // little-endian: 0x96 takes two bytes, so 0x82 0x00 is 130. Logical Maximum also uses the
    // two-byte form, since a single 0xFF would read as -1 in this signed field. The whole
    // descriptor is 22 bytes long.
    return {0x06, 0x9C,        0xFF,  // Usage Page (0xFF9C)
            0x09, model,              // Usage (model)
            0xA1, 0x01,               // Collection (Application)
            0x75, 0x08,               //   Report Size (8)
            0x15, 0x00,               //   Logical Minimum (0)
            0x26, 0xFF,        0x00,  //   Logical Maximum (255)
            0x96, 0x82,        0x00,  //   Report Count (130)
            0x09, outputUsage,        //   Usage
            0x91, 0x02,               //   Output (Data, Variable, Absolute)
            0xC0};                    // End Collection
}

// The boot keyboard of the HID class definition: LED outputs are 1-bit and padding is
// constant, so it has no output values.
const Bytes BOOT_KEYBOARD = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};

// Descriptors of the board simulator of the test bed, byte for byte.
const Bytes SIM_MODEL_27 = {0x06, 0x9C, 0xFF, 0x09, 0x1B, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
                            0x00, 0x75, 0x08, 0x09, 0x2D, 0x96, 0x82, 0x00, 0x91, 0x02, 0xC0};
// Two 8-bit outputs in one collection, the first with count 0x043F (1087), the second with count
// 1. Each must give one entry, in descriptor order, whatever its count.
const Bytes SIM_MODEL_30_TWO_VALUES = {0x06, 0x9C, 0xFF, 0x09, 0x1E, 0xA1, 0x01, 0x15, 0x00, 0x26,
                                       0xFF, 0x00, 0x75, 0x08, 0x09, 0x2E, 0x96, 0x3F, 0x04, 0x91,
                                       0x02, 0x09, 0x2F, 0x96, 0x01, 0x00, 0x91, 0x02, 0xC0};
// One input (0x81, usage 0x75), one output (0x91, usage 0x76) and one feature (0xB1, usage 0x77).
// Only 0x76 may be reported.
const Bytes SIM_STREAM = {0x06, 0xC9, 0xFF, 0x09, 0x04, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
                          0x75, 0x08, 0x09, 0x75, 0x96, 0x20, 0x00, 0x81, 0x02, 0x09, 0x76, 0x96,
                          0x20, 0x00, 0x91, 0x02, 0x09, 0x77, 0x96, 0x04, 0x00, 0xB1, 0x02, 0xC0};

// Opens a collection with page 0xFF00 and usage 0x01 and leaves it open, so a valid case must add
// END_COLLECTION. The Collection item uses up the usage, so an output that follows without a usage
// of its own is reported as 0.
const Bytes OPEN_APPLICATION = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
const Bytes END_COLLECTION = {0xC0};
const Bytes SIZE_8 = {0x75, 0x08};
const Bytes SIZE_1 = {0x75, 0x01};
// Bit 0 of the data byte tells constant (1) from data (0). The 0x02 here has it clear, so the
// output counts as data if its report size is large enough.
const Bytes OUTPUT_DATA = {0x91, 0x02};

// The outputs are compared as a whole vector, so order, repeats and zero entries all count. An
// output value that has no usage is expected as 0, not left out.
struct GoldenCase {
    const char* name;
    Bytes descriptor;
    uint16_t usagePage;
    uint16_t usage;
    std::vector<uint16_t> outputs;
};

class GoldenDescriptor : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenDescriptor, YieldsTopLevelUsageAndOutputValues) {
    const GoldenCase& c = GetParam();
    HidCapabilities caps;
    // Stops the case on a refused descriptor, as comparing the fields afterwards would only add
    // misleading failures.
    ASSERT_TRUE(parse(c.descriptor, &caps));
    EXPECT_EQ(caps.usagePage, c.usagePage);
    EXPECT_EQ(caps.usage, c.usage);
    EXPECT_EQ(caps.outputValueUsages, c.outputs);
}

// Worked examples: in ConstantAndOneBitOutputsAreNotValues the three outputs are 8-bit constant,
// 1-bit data and 2-bit data, and only the last counts, hence a single 0. In
// PushAndPopRestoreReportSize the first output has size 1 and is dropped, then the pop brings back
// size 8 and the second is listed. In LongItemsAreSkipped the three data bytes look like an Output
// and an End Collection; reading them as items would close the collection too early.
const GoldenCase GOLDEN_CASES[] = {
    {"Bootloader", bootloaderDescriptor(0x1B, 0x2D), 0xFF9C, 0x1B, {0x2D}},
    {"BootKeyboard", BOOT_KEYBOARD, 0x0001, 0x0006, {}},
    {"SimulatorModel27", SIM_MODEL_27, 0xFF9C, 0x1B, {0x2D}},
    {"SimulatorTwoOutputValues", SIM_MODEL_30_TWO_VALUES, 0xFF9C, 0x1E, {0x2E, 0x2F}},
    {"SimulatorStreamInterface", SIM_STREAM, 0xFFC9, 0x04, {0x76}},
    {"ConstantAndOneBitOutputsAreNotValues",
     concat({OPEN_APPLICATION,
             SIZE_8,
             {0x91, 0x01},
             SIZE_1,
             OUTPUT_DATA,
             {0x75, 0x02},
             OUTPUT_DATA,
             END_COLLECTION}),
     0xFF00,
     0x01,
     {0}},
    {"OutputWithoutDataBytesIsData",
     concat({OPEN_APPLICATION, SIZE_8, {0x90}, END_COLLECTION}),
     0xFF00,
     0x01,
     {0}},
    {"LocalUsageClearedAfterEachMainItem",
     concat({OPEN_APPLICATION, SIZE_8, {0x09, 0x2D}, OUTPUT_DATA, OUTPUT_DATA, END_COLLECTION}),
     0xFF00,
     0x01,
     {0x2D, 0}},
    {"UsageMinimumWhenNoUsage",
     concat({OPEN_APPLICATION, SIZE_8, {0x19, 0x05, 0x29, 0x09}, OUTPUT_DATA, END_COLLECTION}),
     0xFF00,
     0x01,
     {0x05}},
    {"FirstUsageWinsOverLaterOnes",
     concat({OPEN_APPLICATION,
             SIZE_8,
             {0x09, 0x07, 0x09, 0x08, 0x19, 0x03},
             OUTPUT_DATA,
             END_COLLECTION}),
     0xFF00,
     0x01,
     {0x07}},
    {"PushAndPopRestoreReportSize",
     concat({OPEN_APPLICATION,
             SIZE_8,
             {0xA4},
             SIZE_1,
             OUTPUT_DATA,
             {0xB4},
             OUTPUT_DATA,
             END_COLLECTION}),
     0xFF00,
     0x01,
     {0}},
    {"PopRestoresUsagePageOfTheCollection",
     {0x05, 0x01, 0xA4, 0x06, 0x9C, 0xFF, 0xB4, 0x09, 0x02, 0xA1, 0x01, 0xC0},
     0x0001,
     0x02,
     {}},
    {"ExtendedUsageCarriesItsPage",
     {0x05, 0x01, 0x0B, 0x21, 0x00, 0x9C, 0xFF, 0xA1, 0x01, 0xC0},
     0xFF9C,
     0x21,
     {}},
    {"LongItemsAreSkipped",
     concat({OPEN_APPLICATION,
             {0xFE, 0x03, 0x10, 0x91, 0x02, 0xC0},
             SIZE_8,
             OUTPUT_DATA,
             END_COLLECTION}),
     0xFF00,
     0x01,
     {0}},
    {"NestedCollectionOutputsBelongToTheTopLevel",
     concat({OPEN_APPLICATION,
             {0x09, 0x02, 0xA1, 0x02},
             SIZE_8,
             {0x09, 0x33},
             OUTPUT_DATA,
             END_COLLECTION,
             END_COLLECTION}),
     0xFF00,
     0x01,
     {0x33}},
    {"SecondTopLevelCollectionIsNotConsulted",
     concat({OPEN_APPLICATION,
             SIZE_8,
             {0x09, 0x11},
             OUTPUT_DATA,
             END_COLLECTION,
             {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01},
             {0x09, 0x22},
             OUTPUT_DATA,
             END_COLLECTION}),
     0xFF00,
     0x01,
     {0x11}},
    {"HugeCountsAndSizesAreOnlyNumbers",
     concat({OPEN_APPLICATION,
             {0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x77, 0xFF, 0xFF, 0xFF, 0xFF},
             OUTPUT_DATA,
             END_COLLECTION}),
     0xFF00,
     0x01,
     {0}},
    {"ReservedItemsAreIgnored",
     concat({OPEN_APPLICATION, {0x0C, 0x3D, 0x55}, END_COLLECTION}),
     0xFF00,
     0x01,
     {}},
};

// The name of a case becomes part of the test's name, so it must be unique in its table and made
// of letters and digits only.
INSTANTIATE_TEST_SUITE_P(Cases, GoldenDescriptor, ::testing::ValuesIn(GOLDEN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct MalformedCase {
    const char* name;
    Bytes descriptor;
};

class MalformedDescriptor : public ::testing::TestWithParam<MalformedCase> {};

// Only the return value is checked, so these cases promise nothing about the contents of caps
// after a refusal.
TEST_P(MalformedDescriptor, IsRejected) {
    HidCapabilities caps;
    EXPECT_FALSE(parse(GetParam().descriptor, &caps));
}

// The truncated cases put a complete collection before the broken item, so stopping at the first
// End Collection would wrongly accept them. 0x06 announces two data bytes and gets one, 0x97
// announces four and gets three, and the last long item announces four and gets two. In
// CollectionLeftOpen two collections are opened and one is closed.
const MalformedCase MALFORMED_CASES[] = {
    {"Empty", {}},
    {"NoCollection", {0x05, 0x01, 0x09, 0x06, 0x75, 0x08, 0x91, 0x02}},
    {"TruncatedShortItem", concat({OPEN_APPLICATION, END_COLLECTION, {0x06, 0x9C}})},
    {"TruncatedFourByteItem", concat({OPEN_APPLICATION, END_COLLECTION, {0x97, 1, 2, 3}})},
    {"TruncatedLongItemHeader", concat({OPEN_APPLICATION, END_COLLECTION, {0xFE, 0x02}})},
    {"TruncatedLongItemData", concat({OPEN_APPLICATION, END_COLLECTION, {0xFE, 4, 0, 1, 2}})},
    {"EndCollectionFirst", concat({END_COLLECTION, OPEN_APPLICATION, END_COLLECTION})},
    {"CollectionUnderflow", concat({OPEN_APPLICATION, END_COLLECTION, END_COLLECTION})},
    {"CollectionLeftOpen", concat({OPEN_APPLICATION, {0xA1, 0x02}, END_COLLECTION})},
    {"PopWithoutPush", concat({OPEN_APPLICATION, {0xB4}, END_COLLECTION})},
};

INSTANTIATE_TEST_SUITE_P(Cases, MalformedDescriptor, ::testing::ValuesIn(MALFORMED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HidDescriptor, NullDescriptorIsRejected) {
    HidCapabilities caps;
    // Passes a literal null pointer, whereas the Empty case passes whatever data() gives for an
    // empty vector.
    EXPECT_FALSE(parseReportDescriptor(nullptr, 0, &caps));
}

// Every prefix of a valid descriptor must be refused or parsed without reading past its end
// (the sanitizers watch the reads).
TEST(HidDescriptor, EveryPrefixOfABootloaderIsSafe) {
    const Bytes full = bootloaderDescriptor(0x1A, 0x01);
    // Stops one short of the full length. Even the longest prefix, 21 of 22 bytes, lacks the End
    // Collection, so every one of them must be refused.
    for (size_t n = 0; n < full.size(); ++n) {
        // A copy of exactly n bytes gives each prefix its own buffer. A shorter length over the
        // full array would let a read past the end land on valid bytes unnoticed.
        Bytes prefix(full.begin(), full.begin() + static_cast<long>(n));
        HidCapabilities caps;
        EXPECT_FALSE(parse(prefix, &caps)) << n;
    }
}

TEST(HidDescriptor, DeepNestingAndPushesNeedNoRecursion) {
    Bytes d = OPEN_APPLICATION;
    for (int i = 0; i < 2000; ++i) {
        // Each round saves the global state and opens one more collection, which leaves 2001
        // collections open and 2000 saved states after the loop.
        d.insert(d.end(), {0xA4, 0xA1, 0x02});
    }
    for (int i = 0; i < 2000; ++i) {
        // Undoes the rounds in reverse order, closing the inner collection before popping the
        // state saved ahead of it. The last 0xC0 after the loop closes the application collection.
        d.insert(d.end(), {0xC0, 0xB4});
    }
    d.push_back(0xC0);
    HidCapabilities caps;
    EXPECT_TRUE(parse(d, &caps));
    EXPECT_EQ(caps.usagePage, 0xFF00);
}

}  // namespace
}  // namespace kolbix::platform
