/*
 * Checks how raw write reports are decoded into a block, a reboot, an updater start or an invalid
 * report with a reason. A helper builds each report with the length and block position of its
 * model, and tables pair the header bytes with the expected result. Lengths are checked
 * separately, because the helper takes them from the same model data as the decoder.
 */
#include "tests/sim/write_report.h"

#include <gtest/gtest.h>

#include <vector>

#include "board/protocol_codes.h"

namespace kolbix::sim {
namespace {

// The report as the host puts it on the wire: header bytes, then a block of fill.
std::vector<uint8_t> wire(const BootloaderModel& m, std::vector<uint8_t> header, uint8_t fill) {
    // The first resize pads the header with zeros up to the block, the second appends the fill up
    // to the full length.
    header.resize(blockOffset(m), 0);
    header.resize(reportDataLength(m), fill);
    return header;
}

struct Case {
    uint32_t model;
    std::vector<uint8_t> header;
    uint8_t fill;
    ReportKind kind;
    uint32_t address;
};

TEST(WriteReport, DecodesEachLayout) {
    const Case cases[] = {
        {26, {0x00, 0x03}, 0x11, ReportKind::Block, 0x0300},
        {25, {0x80, 0x3D}, 0x11, ReportKind::Block, 0x3D80},
        {28, {0xFB, 0x01}, 0x22, ReportKind::Block, 0x1FB00},
        {30, {0x00, 0xF8, 0x03, 0x00}, 0x33, ReportKind::Block, 0x3F800},
        {32, {0x00, 0x08, 0x00, 0x00}, 0x44, ReportKind::Block, 0x0800},
        {25, {0xFF, 0xFF}, 0, ReportKind::Reboot, 0xFFFF},
        {28, {0xFF, 0xFF}, 0, ReportKind::Reboot, 0xFFFF00},
        {32, {0xFF, 0xFF, 0xFF, 0x00}, 0, ReportKind::Reboot, REBOOT_ADDRESS},
        {29, {0x02, 0xB0, 0xDE, 0xC0}, 0, ReportKind::UpdaterStart, UPDATER_START_CODE},
    };
    // The address bytes come low byte first. Model 25 turns 80 3D into 0x3D80, while model 28
    // sends the address without its lowest byte, so FB 01 is 0x01FB shifted by 8, or 0x1FB00. Its
    // reboot code FF FF therefore decodes to 0xFFFF00.
    for (const Case& c : cases) {
        const BootloaderModel* m = findBootloaderModel(c.model);
        ASSERT_NE(m, nullptr);
        std::vector<uint8_t> w = wire(*m, c.header, c.fill);
        WriteReport r = decodeWriteReport(*m, w.data(), w.size());
        EXPECT_EQ(r.kind, c.kind) << "model " << c.model << ": " << r.problem;
        EXPECT_EQ(r.address, c.address) << "model " << c.model;
        if (c.kind == ReportKind::Block) {
            // The block points into the caller's buffer and is not a copy, so that buffer must
            // outlive the decoded report.
            EXPECT_EQ(r.block, w.data() + blockOffset(*m));
            EXPECT_EQ(r.block[0], c.fill);
        }
    }
}

TEST(WriteReport, WireLengthsMatchTheModels) {
    const std::pair<uint32_t, size_t> lengths[] = {{25, 130},  {26, 258},  {27, 130},
                                                   {28, 258},  {29, 1088}, {30, 1088},
                                                   {31, 1088}, {32, 576},  {33, 1088}};
    for (auto [model, length] : lengths) {
        EXPECT_EQ(reportDataLength(*findBootloaderModel(model)), length) << model;
    }
    // The nearest numbers outside the range 25 to 33.
    EXPECT_EQ(findBootloaderModel(24), nullptr);
    EXPECT_EQ(findBootloaderModel(34), nullptr);
}

TEST(WriteReport, RejectsMalformedReports) {
    const BootloaderModel& avr = *findBootloaderModel(27);
    const BootloaderModel& arm = *findBootloaderModel(30);
    struct Bad {
        const BootloaderModel& model;
        std::vector<uint8_t> data;
        const char* why;
    };
    std::vector<uint8_t> armPadding = wire(arm, {0, 4, 0, 0}, 0);
    // Lies between the four address bytes and the block, where everything must be zero.
    armPadding[30] = 1;
    std::vector<uint8_t> armShort = wire(arm, {0, 4, 0, 0}, 0);
    // Leaves 1087 of the 1088 bytes.
    armShort.pop_back();
    // Each text must occur in the reported problem, so a report refused for another reason fails
    // too. The last two differ in one byte: ending in C1 it is merely a misaligned address, ending
    // in C0 it is the updater start code, which model 29 accepts and model 30 does not.
    const Bad cases[] = {
        {avr, wire(avr, {0x00, 0x7E}, 0), "beyond the code size"},
        {avr, wire(avr, {0x40, 0x00}, 0), "not on a block"},
        {avr, wire(avr, {0xFF, 0xFF}, 0x01), "command with data"},
        {arm, armPadding, "header bytes"},
        {arm, armShort, "length 1087"},
        {arm, wire(arm, {0x02, 0xB0, 0xDE, 0xC1}, 0), "not on a block"},
        // One bad report, not a command that the board then refuses as a second event.
        {arm, wire(arm, {0x02, 0xB0, 0xDE, 0xC0}, 0), "without an updater"},
    };
    for (const Bad& b : cases) {
        WriteReport r = decodeWriteReport(b.model, b.data.data(), b.data.size());
        EXPECT_EQ(r.kind, ReportKind::Invalid) << b.why;
        EXPECT_NE(r.problem.find(b.why), std::string::npos) << r.problem;
    }
}

}  // namespace
}  // namespace kolbix::sim
