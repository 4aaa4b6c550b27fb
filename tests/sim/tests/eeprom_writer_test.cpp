/*
 * Runs the simulated EEPROM writer on hand-built flash images and checks both its result record
 * and the EEPROM contents. A helper places the writer program, a jump target, a byte count and the
 * data in otherwise erased flash, and the tests vary the jump, the amount of data and whether the
 * program is there at all.
 */
#include "tests/sim/eeprom_writer.h"

#include <gtest/gtest.h>

namespace kolbix::sim {
namespace {

const uint8_t PROGRAM[52] = {0xF8, 0x94, 0xCC, 0x27, 0xDD, 0x27, 0xE6, 0xE3, 0xF0, 0xE0, 0x85,
                             0x91, 0x95, 0x91, 0x24, 0xE0, 0x32, 0xE0, 0x41, 0xE0, 0xC1, 0xBD,
                             0xD2, 0xBD, 0x4F, 0xBB, 0x00, 0xB5, 0x15, 0x91, 0x01, 0x17, 0x29,
                             0xF0, 0x10, 0xBD, 0x2F, 0xBB, 0x3F, 0xBB, 0xF9, 0x99, 0xFE, 0xCF,
                             0x21, 0x96, 0x01, 0x97, 0x89, 0xF7, 0x0C, 0x94};

std::vector<uint8_t> flashWithWriter(const BootloaderModel& m, uint32_t jump,
                                     std::vector<uint8_t> data) {
    std::vector<uint8_t> flash(m.codeSize, 0xFF);
    std::copy(PROGRAM, PROGRAM + 52, flash.begin());
    // The jump target sits at 52 and the data count at 54, both low byte first; the data starts at
    // 56 and must fit in the rest of the flash.
    flash[52] = uint8_t(jump);
    flash[53] = uint8_t(jump >> 8);
    flash[54] = uint8_t(data.size());
    flash[55] = uint8_t(data.size() >> 8);
    std::copy(data.begin(), data.end(), flash.begin() + 56);
    return flash;
}

TEST(EepromWriter, CopiesTheBytesAndCountsOnlyTheChangedOnes) {
    const BootloaderModel& m = *findBootloaderModel(27);
    std::vector<uint8_t> eeprom(m.eepromSize, 0xFF);
    // Already holds the value to be copied, so three bytes are counted but just two are written.
    eeprom[1] = 0x22;
    auto flash = flashWithWriter(m, m.codeSize / 2, {0x11, 0x22, 0x33});
    EepromWriterRun run = runEepromWriter(m, flash, eeprom);
    EXPECT_TRUE(run.present);
    EXPECT_TRUE(run.jumpsToBootloader);
    EXPECT_EQ(run.count, 3u);
    EXPECT_EQ(run.written, 2u);
    EXPECT_FALSE(run.overflow);
    EXPECT_EQ(eeprom[0], 0x11);
    EXPECT_EQ(eeprom[2], 0x33);
    EXPECT_EQ(eeprom[3], 0xFF);
}

TEST(EepromWriter, NoticesWrongJumpsOverflowAndAbsence) {
    const BootloaderModel& m = *findBootloaderModel(25);
    std::vector<uint8_t> eeprom(m.eepromSize, 0xFF);
    // The accepted target is half the code size, as AVR jumps count 16-bit words; 0x1000 is not
    // that for this model.
    auto wrongJump = flashWithWriter(m, 0x1000, {1});
    EXPECT_FALSE(runEepromWriter(m, wrongJump, eeprom).jumpsToBootloader);

    // One byte more than the EEPROM holds. The part that fits is still copied, so the last cell
    // becomes 7.
    auto tooMuch = flashWithWriter(m, m.codeSize / 2, std::vector<uint8_t>(m.eepromSize + 1, 7));
    EepromWriterRun run = runEepromWriter(m, tooMuch, eeprom);
    EXPECT_TRUE(run.overflow);
    EXPECT_EQ(eeprom.back(), 7);

    std::vector<uint8_t> plain(m.codeSize, 0xFF);
    // 0xAA differs from erased flash, so an unwanted copy would show.
    std::vector<uint8_t> untouched(m.eepromSize, 0xAA);
    EXPECT_FALSE(runEepromWriter(m, plain, untouched).present);
    EXPECT_EQ(untouched[0], 0xAA);
}

}  // namespace
}  // namespace kolbix::sim
