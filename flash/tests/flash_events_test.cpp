#include "flash/flash_events.h"

#include <gtest/gtest.h>

#include <utility>

namespace kolbix::flash {
namespace {

// Port, model name, code size and bootloader version, the last as a whole number of hundredths:
// 105 prints as 1.05.
const BoardFacts FJORD{"1-2.3", "Kolbix Fjord (ATMEGA32U4)", 32256, 105};

TEST(FlashEventsTest, PlainLines) {
    EXPECT_EQ(plainBoardLine(FJORD),
              "1-2.3: board Kolbix Fjord (ATMEGA32U4), code size 32256, bootloader 1.05");
    EXPECT_EQ(plainPhaseLine("1-2.3", Phase::Erasing, 0), "1-2.3: erasing");
    EXPECT_EQ(plainPhaseLine("1-2.3", Phase::Eeprom, 0), "1-2.3: eeprom");
    EXPECT_EQ(plainPhaseLine("1-2.3", Phase::Update, 40), "1-2.3: update 40%");
    EXPECT_EQ(plainPhaseLine("1-2.3", Phase::Flash, 100), "1-2.3: flash 100%");
    EXPECT_EQ(plainPhaseLine("1-2.3", Phase::Reboot, 0), "1-2.3: reboot");
    EXPECT_EQ(plainResultLine("1-2.3", RunResult{0, 2876, 1.5, ""}),
              "1-2.3: programmed, 2876 bytes");
    EXPECT_EQ(plainResultLine("1-2.3", RunResult{4, 2876, 0.2, "the board did not take a block"}),
              "1-2.3: failed (exit code 4): the board did not take a block");
    EXPECT_EQ(busyWaitingLine("1-2.3", {}),
              "the board on 1-2.3 is in use by another program: waiting");
}

TEST(FlashEventsTest, JsonEvents) {
    EXPECT_EQ(jsonWaitingEvent(), R"j({"event":"waiting"})j");
    EXPECT_EQ(jsonBusyEvent("1-2.3", {}),
              R"j({"event":"busy","port":"1-2.3","pid":null,"program":null})j");
    EXPECT_EQ(jsonBoardEvent(FJORD),
              R"j({"event":"board","port":"1-2.3","model":"Kolbix Fjord (ATMEGA32U4)",)j"
              R"j("code_size":32256,"bootloader":"1.05"})j");
    EXPECT_EQ(jsonProgressEvent("1-2.3", Phase::Flash, 45),
              R"j({"event":"progress","port":"1-2.3","phase":"flash","percent":45})j");
    EXPECT_EQ(jsonResultEvent("1-2.3", RunResult{0, 2876, 1.23456, ""}),
              R"j({"event":"result","port":"1-2.3","ok":true,"exit_code":0,"bytes":2876,)j"
              R"j("seconds":1.235,"error":""})j");
    EXPECT_EQ(jsonResultEvent("-", RunResult{3, 0, 0, "no board came within the timeout"}),
              R"j({"event":"result","port":"-","ok":false,"exit_code":3,"bytes":0,)j"
              R"j("seconds":0.000,"error":"no board came within the timeout"})j");
}

TEST(FlashEventsTest, JsonStringsAreEscaped) {
    EXPECT_EQ(jsonString("plain"), "\"plain\"");
    EXPECT_EQ(jsonString("say \"hi\"\\"), R"j("say \"hi\"\\")j");
    EXPECT_EQ(jsonString("two\nlines\tand\x01"), R"j("two\nlines\tand\u0001")j");
    EXPECT_EQ(jsonString("Gr\xc3\xbc\xc3\x9f"), "\"Gr\xc3\xbc\xc3\x9f\"");  // UTF-8 as it is
}

// A JSON reader refuses a line with a byte that is not UTF-8: each such byte is replaced, and
// well-formed UTF-8 of every length stays as it is.
TEST(FlashEventsTest, JsonStringsReplaceEveryByteThatIsNotUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"fw\xff.hex", R"j("fw\ufffd.hex")j"},
        {"caf\xe9", R"j("caf\ufffd")j"},                          // Latin-1
        {"\xc3", R"j("\ufffd")j"},                                // cut short at the end
        {"\xc3(", R"j("\ufffd(")j"},                              // not followed by a continuation
        {"\x80\xbf", R"j("\ufffd\ufffd")j"},                      // continuations alone
        {"\xc0\xaf", R"j("\ufffd\ufffd")j"},                      // overlong '/'
        {"\xe0\x80\xaf", R"j("\ufffd\ufffd\ufffd")j"},            // overlong, three bytes
        {"\xed\xa0\x80", R"j("\ufffd\ufffd\ufffd")j"},            // a surrogate
        {"\xf4\x90\x80\x80", R"j("\ufffd\ufffd\ufffd\ufffd")j"},  // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", R"j("\ufffd\ufffd\ufffd\ufffd\ufffd")j"},
        {"\xe2\x82\xac \xf0\x9f\x94\x8c \xed\x9f\xbf \xf4\x8f\xbf\xbf",
         "\"\xe2\x82\xac \xf0\x9f\x94\x8c \xed\x9f\xbf \xf4\x8f\xbf\xbf\""},
        {"a\xff\"\n", R"j("a\ufffd\"\n")j"},
    };
    for (const auto& [text, json] : cases)
        EXPECT_EQ(jsonString(text), json) << ::testing::PrintToString(text);
}

// The user who waits on a board another program holds is told whom to ask to let go of it.
TEST(FlashEventsTest, BusyBoardNamesItsHolderWhenKnown) {
    struct Case {
        platform::LockHolder holder;
        const char* line;
        const char* event;
    };
    const Case cases[] = {
        {{4321, "kolbix"},
         "the board on 1-2.3 is in use by another program (pid 4321, kolbix): waiting",
         R"j({"event":"busy","port":"1-2.3","pid":4321,"program":"kolbix"})j"},
        {{4321, ""},  // its /proc/PID/comm hidden
         "the board on 1-2.3 is in use by another program (pid 4321): waiting",
         R"j({"event":"busy","port":"1-2.3","pid":4321,"program":null})j"},
        {{0, ""},  // the lock gone, or no table of locks
         "the board on 1-2.3 is in use by another program: waiting",
         R"j({"event":"busy","port":"1-2.3","pid":null,"program":null})j"},
        {{7, "my \"tool\""},
         "the board on 1-2.3 is in use by another program (pid 7, my \"tool\"): waiting",
         R"j({"event":"busy","port":"1-2.3","pid":7,"program":"my \"tool\""})j"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(busyWaitingLine("1-2.3", c.holder), c.line);
        EXPECT_EQ(jsonBusyEvent("1-2.3", c.holder), c.event);
    }
}

TEST(FlashEventsTest, Versions) {
    EXPECT_EQ(versionText(101), "1.01");
    EXPECT_EQ(versionText(262), "2.62");
    // The hundredths keep two digits, so 0 gives "0.00" and 101 gives "1.01", not "1.1".
    EXPECT_EQ(versionText(0), "0.00");
}

TEST(FlashEventsTest, ProgressBar) {
    EXPECT_EQ(progressBar("3-1", Phase::Flash, 0, 10), "3-1 [..........] flash     0%");
    // Cells are rounded down: 45% of 10 is 4.5, so four are filled. Phase name and percentage are
    // padded to fixed widths, which keeps the end of the bar in place while they change.
    EXPECT_EQ(progressBar("3-1", Phase::Flash, 45, 10), "3-1 [####......] flash    45%");
    EXPECT_EQ(progressBar("3-1", Phase::Reboot, 100, 10), "3-1 [##########] reboot  100%");
    // Percentages outside 0 to 100 are cut to the nearest end: 140 fills the bar and -5 leaves it
    // empty.
    EXPECT_EQ(progressBar("3-1", Phase::Flash, 140, 4), "3-1 [####] flash   100%");
    EXPECT_EQ(progressBar("3-1", Phase::Eeprom, -5, 4), "3-1 [....] eeprom    0%");
}

// A line that wraps cannot be redrawn in place: the next one lands a row lower and leaves the
// old one behind, and with several boards the bars pile up and mix.
TEST(FlashEventsTest, ProgressLineFitsTheTerminal) {
    struct Case {
        const char* port;
        int columns;
        const char* line;
    };
    const Case cases[] = {
        {"3-1", 80, "3-1 [#############.................] flash    45%"},
        {"3-1", 0, "3-1 [#############.................] flash    45%"},   // width unknown
        {"3-1", 50, "3-1 [#############.................] flash    45%"},  // the widest just fits
        {"3-1", 49, "3-1 [#############................] flash    45%"},
        {"3-1", 40, "3-1 [#########...........] flash    45%"},
        {"1-2.3.4.1", 40, "1-2.3.4.1 [######........] flash    45%"},
        {"3-1", 25, "3-1 [##...] flash    45%"},  // the narrowest bar
        {"3-1", 24, "3-1 flash 45%"},             // no room for a bar
        {"3-1", 10, "3-1 flash"},
        {"3-1", 1, ""},
    };
    for (const Case& c : cases) {
        const std::string line = progressLine(c.port, Phase::Flash, 45, c.columns);
        EXPECT_EQ(line, c.line) << c.port << " on " << c.columns;
        EXPECT_LT(static_cast<int>(line.size()), c.columns > 0 ? c.columns : 80);
    }
}

}  // namespace
}  // namespace kolbix::flash
