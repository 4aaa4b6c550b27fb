#include "firmware/hex_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "firmware/tests/test_support.h"

namespace kolbix {
namespace {

using test::HEX_END;
using test::hexData;
using test::hexLinearAddress;
using test::hexRecord;

// One input with its expected outcome. The log is compared as a whole, so an empty list means that
// the read must stay silent.
struct HexCase {
    const char* name;
    std::string text;
    int result;
    std::vector<std::string> log;
};

std::string parseError(int line) {
    return "ihex: parse error line " + std::to_string(line);
}

std::vector<HexCase> hexCases() {
    const std::string oneByte = hexData(0x10, {0xAB});
    const std::string longTail = oneByte.substr(0, oneByte.size() - 1) + std::string(1500, ' ');
    // The range cases follow from offset plus address plus count. Linear address 3 with 0xFFFF
    // gives 0x3FFFF, the last byte; a second byte would pass the end. The check covers end records
    // too: offset 0x40000 with count 0 just touches the end and passes, 0x50000 does not. For
    // 0xFFFF the sum is 0x100000000, which 32 bits would turn into 0 and accept.
    return {
        {"empty file", "", 0, {}},
        {"end record only", HEX_END, 0, {}},
        {"no end record", oneByte, 1, {}},
        {"lower-case digits and CRLF", ":01001000ab44\r\n", 1, {}},
        {"blank line", oneByte + "\n" + HEX_END, -2, {parseError(2)}},
        {"leading blank", " " + oneByte, -2, {parseError(1)}},
        {"comment line", "# built today\n" + oneByte, -2, {parseError(1)}},
        {"lines after the end record are never read", oneByte + HEX_END + "garbage\n\n", 1, {}},
        {"line shorter than 11", ":00000001F", -2, {parseError(1)}},
        {"count longer than the line", ":0200000000FE\n", -2, {parseError(1)}},
        {"unconvertible count", ":zz00000000\n", -2, {parseError(1)}},
        {"unconvertible address", ":01zzzz00AB00\n", -2, {parseError(1)}},
        {"data byte with a sign", ":01001000+1AE\n", -2, {parseError(1)}},
        {"missing checksum", ":01001000AB  \n", -2, {parseError(1)}},
        {"wrong checksum", hexRecord(0, 0x10, {0xAB}, 1), -2, {parseError(1)}},
        {"NUL-led lines are skipped but counted",
         std::string("\0\n", 2) + "x\n",
         -2,
         {parseError(2)}},
        {"last byte of the image", hexLinearAddress(3) + hexData(0xFFFF, {1}), 1, {}},
        {"one past the image", hexLinearAddress(3) + hexData(0xFFFF, {1, 2}), -2, {parseError(2)}},
        {"end record after linear address 4", hexLinearAddress(4) + HEX_END, 0, {}},
        {"data after linear address 4", hexLinearAddress(4) + hexData(0, {1}), -2, {parseError(2)}},
        {"end record after linear address 5", hexLinearAddress(5) + HEX_END, -2, {parseError(2)}},
        {"linear address near 4 GiB does not wrap",
         hexLinearAddress(0xFFFF) + hexData(0xFFFF, {1}),
         -2,
         {parseError(2)}},
        {"other record types skip the checksum", ":0400000512345678FF\n" + oneByte, 1, {}},
        {"long line: its tail is a line of its own", longTail + "\n", -2, {parseError(2)}},
        {"1023 characters then the newline",
         oneByte.substr(0, oneByte.size() - 1) + std::string(1023 - oneByte.size() + 1, ' ') + "\n",
         -2,
         {parseError(2)}},
        {"overlapping records count twice", hexData(0, {1, 2}) + hexData(1, {3}) + HEX_END, 3, {}},
    };
}

TEST(ReadHexText, ResultsAndLogLines) {
    // Shared by all cases, so a byte count carried over from an earlier read would show up as a
    // wrong result.
    auto image = test::newImage();
    for (const HexCase& c : hexCases()) {
        test::LogCollector log;
        EXPECT_EQ(readHexText(*image, c.text.data(), c.text.size()), c.result) << c.name;
        EXPECT_EQ(log.lines, c.log) << c.name;
    }
}

TEST(ReadHexText, StoresBytesAtTheExtendedAddress) {
    auto image = test::newImage();
    // The linear record sets the offset to 0x10000, so 0x0100 lands at 0x10100, which is 65792.
    // The segment value 0x3000 times 16 gives 0x30000 and replaces that offset; if it were added,
    // the last byte would fall at 0x40002, outside the image.
    const std::string text = hexData(0x0010, {0x11}) + hexLinearAddress(1) +
                             hexData(0x0100, {0x22, 0x33}) + hexRecord(2, 0, {0x30, 0x00}) +
                             hexData(0x0002, {0x44}) + HEX_END;
    ASSERT_EQ(readHexText(*image, text.data(), text.size()), 4);
    EXPECT_EQ(image->data[0x10], 0x11);
    EXPECT_EQ(image->data[65792], 0x22);
    EXPECT_EQ(image->data[65793], 0x33);
    EXPECT_EQ(image->data[0x30002], 0x44);  // segment record: value x 16
    EXPECT_TRUE(image->endRecordSeen);
    EXPECT_EQ(image->extendedAddress, 0x30000u);
    // Counting the marks over the whole image also catches a byte stored at an address that is not
    // checked above.
    int present = 0;
    for (int a = 0; a < IMAGE_SIZE; ++a)
        present += image->present[a];
    EXPECT_EQ(present, 4);
}

// An address record that does not check out stops the read at its line; the data after it
// would otherwise land at the previous offset.
TEST(ReadHexText, AddressRecordsThatDoNotCheckOutAreParseErrors) {
    auto image = test::newImage();
    const std::vector<std::string> corrupt = {
        hexLinearAddress(1, 1),             // checksum F8 instead of F9
        hexRecord(2, 0, {0x10, 0x00}, -1),  // segment record, checksum one less
        ":02000004zz00FA\n",                // value without digits
        ":020000040001  \n",                // checksum without digits
        hexRecord(4, 0, {0x01}, 1),         // count 1, checksum off
        ":0100000400zzFA\n",                // count 1, checksum without digits
    };
    for (const std::string& bad : corrupt) {
        test::LogCollector log;
        // The good first line sets the offset to 0x20000. If the bad second line were merely
        // dropped, the data byte for 0x10 would mark 0x20010, which is why that mark must stay
        // clear.
        const std::string text = hexLinearAddress(2) + bad + hexData(0x10, {0x5A});
        EXPECT_EQ(readHexText(*image, text.data(), text.size()), -2) << bad;
        EXPECT_EQ(log.lines, std::vector<std::string>{parseError(2)}) << bad;
        EXPECT_FALSE(image->present[0x20010]) << bad;
    }
}

// Well-formed address records with a count other than 2 carry no value and change nothing.
TEST(ReadHexText, AddressRecordsWithAnotherCountKeepTheOldOffset) {
    auto image = test::newImage();
    for (const std::string& odd :
         {hexRecord(4, 0, {0x00, 0x03, 0x00}), hexRecord(2, 0, {}), hexRecord(4, 0, {0x03})}) {
        // Two of the odd records contain a 03, so a reader that took a value from them could move
        // away from 0x20000. The result of 1 shows that the bytes of address records are not
        // counted as data.
        const std::string text = hexLinearAddress(2) + odd + hexData(0x10, {0x5A});
        ASSERT_EQ(readHexText(*image, text.data(), text.size()), 1) << odd;
        EXPECT_EQ(image->extendedAddress, 0x20000u) << odd;
        EXPECT_TRUE(image->present[0x20010]) << odd;
    }
}

// A CR before the newline is no part of the record: short and complete records alike give
// the same result with either ending.
TEST(ReadHexText, CrLfAndLfEndingsGiveTheSameResult) {
    // The minimum length of 11 includes the newline but not a CR. ":00000001F" plus newline has 11
    // characters and passes here, while the same text without a newline fails in hexCases().
    // ":00000001" with CR LF also has 11 characters, yet it must fail as it does with LF alone.
    const struct {
        const char* record;
        int result;
    } cases[] = {
        {":01001000AB44", 1},    // complete data record
        {":01001000AB", -2},     // data record without its checksum
        {":01000003AB", -2},     // type 03 record two digits short
        {":00000001", -2},       // end record without its checksum
        {":00000001F", 0},       // end record with half a checksum: nothing after it counts
        {":020000040001", -2},   // address record without its checksum
        {":020000040001F9", 0},  // complete address record
        {":0100100", -2},        // shorter than any record
    };
    auto image = test::newImage();
    for (const auto& c : cases) {
        for (const char* ending : {"\n", "\r\n"}) {
            const std::string text = std::string(c.record) + ending;
            EXPECT_EQ(readHexText(*image, text.data(), text.size()), c.result)
                << c.record << (ending[0] == '\r' ? " CRLF" : " LF");
        }
    }
}

TEST(ReadHexText, KeepsWhatWasStoredBeforeAParseError) {
    auto image = test::newImage();
    // The third record has a wrong checksum, but its two bytes are stored before the checksum is
    // compared, so they stay in the image. The count is 1 + 1 + 2 = 4: address 0 is counted twice,
    // and the record for address 9 is not reached.
    const std::string text =
        hexData(0, {1}) + hexData(0, {2}) + hexRecord(0, 0x20, {0xC1, 0xC2}, 1) + hexData(9, {9});
    EXPECT_EQ(readHexText(*image, text.data(), text.size()), -2);
    EXPECT_EQ(image->data[0], 2);  // the later record wins
    EXPECT_EQ(image->data[0x20], 0xC1);
    EXPECT_EQ(image->data[0x21], 0xC2);
    EXPECT_FALSE(image->present[9]);
    EXPECT_EQ(image->byteCount, 4);  // the failing record's count included
}

TEST(ReadHexText, ClearsTheImageOnEveryRead) {
    auto image = test::newImage();
    // Stores a 0 rather than 0xFF, so that the return to the erased value can be seen after the
    // second read.
    const std::string first = hexLinearAddress(1) + hexData(0, {0});
    ASSERT_EQ(readHexText(*image, first.data(), first.size()), 1);
    // 12 is the length of the end record with its newline.
    ASSERT_EQ(readHexText(*image, HEX_END, 12), 0);
    EXPECT_FALSE(image->present[0x10000]);
    EXPECT_EQ(image->data[0x10000], 0xFF);
    EXPECT_EQ(image->extendedAddress, 0u);
}

TEST(ReadHexFile, ReadsAFileThatFillsTheWholeImage) {
    test::ScratchDir dir;
    const std::string text = test::hexCovering(0, IMAGE_SIZE);
    ASSERT_GT(text.size(), 512u * 1024u);  // larger than the reader's buffer
    const std::string path = dir.write("full.hex", text);
    auto image = test::newImage();
    ASSERT_EQ(readHexFile(*image, path), IMAGE_SIZE);
    for (int a = 0; a < IMAGE_SIZE; ++a) {
        // ASSERT stops at the first wrong byte; EXPECT could report up to 262144 failures.
        ASSERT_TRUE(image->present[a] && image->data[a] == test::pattern(a)) << a;
    }
}

TEST(ReadHexFile, CountsLinesAcrossTheReadBuffer) {
    test::ScratchDir dir;
    std::string text;
    // Each record takes 28 characters with its newline, so 20000 of them make 560000, more than
    // 512 KiB, and the bad line lies beyond the first buffer load. The modulo keeps the addresses
    // below 64 KiB, so no address record is needed.
    for (int i = 0; i < 20000; ++i)
        text += hexData(i % 4096, {1, 2, 3, 4, 5, 6, 7, 8});
    text += "bad\n";
    test::LogCollector log;
    auto image = test::newImage();
    EXPECT_EQ(readHexFile(*image, dir.write("x.hex", text)), -2);
    EXPECT_EQ(log.lines, std::vector<std::string>{"ihex: parse error line 20001"});
}

}  // namespace
}  // namespace kolbix
