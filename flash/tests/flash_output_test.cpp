#include "flash/flash_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace kolbix::flash {
namespace {

// Standard output and error of a FlashOutput, caught in memory.
class CaughtStreams {
  public:
    // open_memstream() keeps the two addresses and updates the text pointer and size behind them
    // when the stream is flushed or closed, so this object must stay where it is.
    CaughtStreams() {
        out_ = open_memstream(&outText_, &outSize_);
        err_ = open_memstream(&errText_, &errSize_);
    }
    ~CaughtStreams() {
        // Close before free: closing may still write to the buffer, and afterwards the buffer
        // belongs to the caller.
        std::fclose(out_);
        std::fclose(err_);
        std::free(outText_);
        std::free(errText_);
    }
    std::FILE* out() { return out_; }
    std::FILE* err() { return err_; }
    std::string outText() {
        // Without the flush the pointer and size may be stale, or still null and zero before the
        // first one.
        std::fflush(out_);
        return std::string(outText_, outSize_);
    }
    std::string errText() {
        std::fflush(err_);
        return std::string(errText_, errSize_);
    }

  private:
    std::FILE* out_;
    std::FILE* err_;
    char* outText_ = nullptr;
    char* errText_ = nullptr;
    size_t outSize_ = 0;
    size_t errSize_ = 0;
};

// The version 102 shows up as "1.02" in the expected board line.
const BoardFacts WISP{"3-1", "Kolbix Wisp (AT90USB162)", 15872, 102};

// The events of one programmed board as a session sends them: a gauge that moves block by block.
void programmedBoard(FlashOutput& output) {
    output.board(WISP);
    output.progress("3-1", Phase::Erasing, 0);
    // Chosen around the tenths: 4 and 8, 12 and 16, 50 and 51 share a tenth, 99 stays just below
    // the end, and the steps from 20 to 40 are skipped.
    for (int percent : {4, 8, 12, 16, 50, 51, 99, 100})
        output.progress("3-1", Phase::Flash, percent);
    output.progress("3-1", Phase::Reboot, 0);
    output.result("3-1", RunResult{0, 1234, 0.5, ""});
}

TEST(FlashOutputTest, ChoosesItsStyle) {
    struct Case {
        bool json;
        bool terminal;
        const char* term;
        OutputStyle style;
    };
    // A job runner's pty is a terminal without TERM, or with "dumb": no bar there.
    const Case cases[] = {
        {true, true, "xterm", OutputStyle::Json},    {false, true, "xterm", OutputStyle::Bar},
        {false, false, "xterm", OutputStyle::Plain}, {false, true, nullptr, OutputStyle::Plain},
        {false, true, "", OutputStyle::Plain},       {false, true, "dumb", OutputStyle::Plain},
        {true, true, nullptr, OutputStyle::Json},
    };
    for (const Case& c : cases) {
        // JSON wins over any terminal; a bar needs both a terminal and a usable TERM. A null TERM
        // is replaced in the failure text, as it cannot be streamed as a string.
        EXPECT_EQ(chooseOutputStyle(c.json, c.terminal, c.term), c.style)
            << c.json << c.terminal << (c.term ? c.term : "(unset)");
    }
}

TEST(FlashOutputTest, PlainLinesNameEachTenthOnce) {
    CaughtStreams streams;
    FlashOutput output(OutputStyle::Plain, streams.out(), streams.err());
    output.waiting();
    programmedBoard(output);
    // Percentages are rounded down to a tenth and printed when that tenth changes. The eight flash
    // events give five lines: 0, 10, 50, 90 and 100. Tenths that were jumped over are not filled
    // in.
    EXPECT_EQ(streams.errText(),
              "Waiting for a board in its bootloader: press the button on the board\n"
              "3-1: board Kolbix Wisp (AT90USB162), code size 15872, bootloader 1.02\n"
              "3-1: erasing\n"
              "3-1: flash 0%\n"
              "3-1: flash 10%\n"
              "3-1: flash 50%\n"
              "3-1: flash 90%\n"
              "3-1: flash 100%\n"
              "3-1: reboot\n"
              "3-1: programmed, 1234 bytes\n");
    EXPECT_EQ(streams.outText(), "");
}

TEST(FlashOutputTest, JsonEventsGoToStandardOutput) {
    CaughtStreams streams;
    FlashOutput output(OutputStyle::Json, streams.out(), streams.err());
    output.waiting();
    programmedBoard(output);
    output.result("3-1", RunResult{4, 1234, 0.25, "the board did not take a block"});
    output.result("-", RunResult{3, 0, 0, "no board came within the timeout"});
    const std::string out = streams.outText();
    // Cuts the output at the end of the line that contains "erasing", so the first three events
    // are compared exactly, with their order and line breaks.
    EXPECT_EQ(out.substr(0, out.find("\n", out.find("\"erasing\""))),
              "{\"event\":\"waiting\"}\n" + jsonBoardEvent(WISP) + "\n" +
                  jsonProgressEvent("3-1", Phase::Erasing, 0));
    // Unlike the plain style, JSON passes on each percentage, 4 and 8 included.
    for (int percent : {4, 8, 12, 16, 50, 51, 99, 100})
        EXPECT_NE(out.find(jsonProgressEvent("3-1", Phase::Flash, percent)), std::string::npos);
    EXPECT_NE(out.find(jsonResultEvent("3-1", RunResult{0, 1234, 0.5, ""}) + "\n"),
              std::string::npos);
    // People still read the prompt, and why a run failed, on standard error.
    EXPECT_EQ(streams.errText(),
              "Waiting for a board in its bootloader: press the button on the board\n"
              "kolbix_flash: 3-1: the board did not take a block\n"
              "kolbix_flash: no board came within the timeout\n");
}

// A board held by another program: the run says so once, on the stream its user reads, and
// then ends the wait as any other.
TEST(FlashOutputTest, BoardHeldElsewhereIsSaidWhereTheUserLooks) {
    const std::string said = "the board on 3-1 is in use by another program: waiting\n";
    const std::string busyResult =
        "-: failed (exit code 6): the board is busy in another program\n";
    const RunResult busy{6, 0, 0, "the board is busy in another program"};
    {
        CaughtStreams streams;
        FlashOutput output(OutputStyle::Plain, streams.out(), streams.err());
        output.busy("3-1", {});
        output.result("-", busy);
        EXPECT_EQ(streams.errText(), said + busyResult);
        EXPECT_EQ(streams.outText(), "");
    }
    {
        CaughtStreams streams;
        FlashOutput output(OutputStyle::Json, streams.out(), streams.err());
        output.busy("3-1", {});
        output.result("-", busy);
        EXPECT_EQ(streams.outText(),
                  jsonBusyEvent("3-1", {}) + "\n" + jsonResultEvent("-", busy) + "\n");
        EXPECT_EQ(streams.errText(), said + "kolbix_flash: the board is busy in another program\n");
    }
    {
        CaughtStreams streams;
        FlashOutput output(OutputStyle::Bar, streams.out(), streams.err());
        output.progress("3-1", Phase::Erasing, 0);
        output.busy("3-4", {});
        EXPECT_EQ(streams.errText(), "\r" + progressBar("3-1", Phase::Erasing, 0, 30) +
                                         "\033[K\r\033[Kthe board on 3-4 is in use by another "
                                         "program: waiting\n");
    }
}

// A reader that went away (a closed pipe; here a full disk) is said once to the user; the run
// learns it from the output and nothing more is offered to stdout.
TEST(FlashOutputTest, AFailedWriteToStandardOutputIsNotedAndSaidOnce) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    CaughtStreams streams;
    FlashOutput output(OutputStyle::Json, full, streams.err());
    EXPECT_FALSE(output.outputFailed());
    output.waiting();
    EXPECT_TRUE(output.outputFailed());
    programmedBoard(output);
    output.writeOut("3-1\tbootloader\n");
    EXPECT_TRUE(output.outputFailed());
    EXPECT_EQ(streams.errText(),
              "Waiting for a board in its bootloader: press the button on the board\n"
              "kolbix_flash: cannot write to standard output (No space left on device): ending "
              "once no board is being written\n");
    std::fclose(full);

    CaughtStreams fine;
    FlashOutput working(OutputStyle::Json, fine.out(), fine.err());
    working.writeOut("3-1\tbootloader\n");
    working.waiting();
    EXPECT_FALSE(working.outputFailed());
    EXPECT_EQ(fine.outText(), "3-1\tbootloader\n{\"event\":\"waiting\"}\n");
}

// The longest run of text between two line starts, escape sequences left out: what one row
// of the terminal shows.
size_t widestRow(const std::string& text) {
    size_t widest = 0, row = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\033') {
            while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i])))
                ++i;
        } else if (text[i] == '\r' || text[i] == '\n') {
            row = 0;
        } else {
            widest = std::max(widest, ++row);
        }
    }
    return widest;
}

// A bar as wide as the terminal wraps, and the redraw lands a row lower: stale bars pile up
// and, with several boards, mix. The width is asked at every draw, so a resize takes effect
// at the next one, for every bar.
TEST(FlashOutputTest, BarsFitTheTerminalAsItIsAtEachDraw) {
    CaughtStreams streams;
    int columns = 40;
    FlashOutput output(OutputStyle::Bar, streams.out(), streams.err(),
                       [&columns] { return columns; });
    output.progress("1-2.3.4", Phase::Flash, 10);
    output.progress("2-1", Phase::Flash, 20);
    const std::string before = streams.errText();
    EXPECT_LT(widestRow(before), 40u) << before;
    columns = 30;  // the terminal was narrowed
    output.progress("1-2.3.4", Phase::Flash, 50);
    const std::string after = streams.errText().substr(before.size());
    EXPECT_LT(widestRow(after), 30u) << after;
    const auto bar = [](const char* port, int percent, int width) {
        return "\r" + progressLine(port, Phase::Flash, percent, width) + "\033[K";
    };
    EXPECT_EQ(after, "\033[1A" + bar("1-2.3.4", 50, 30) + "\n" + bar("2-1", 20, 30));
}

TEST(FlashOutputTest, BarIsRedrawnInPlaceAndClearedForLines) {
    CaughtStreams streams;
    FlashOutput output(OutputStyle::Bar, streams.out(), streams.err());
    output.board(WISP);
    output.progress("3-1", Phase::Flash, 50);
    output.progress("3-1", Phase::Flash, 50);  // nothing new: not drawn again
    output.logLine("flash, block=3, bs=128, auto=1");
    output.progress("3-1", Phase::Flash, 100);
    output.result("3-1", RunResult{0, 1234, 0.5, ""});
    const std::string half = progressBar("3-1", Phase::Flash, 50, 30);
    const std::string full = progressBar("3-1", Phase::Flash, 100, 30);
    // The log line erases the bar and does not bring it back; the next progress event draws it
    // again. The result leaves the full bar standing and starts on a new line below it.
    EXPECT_EQ(streams.errText(),
              "3-1: board Kolbix Wisp (AT90USB162), code size 15872, bootloader 1.02\n"
              "\r" +
                  half + "\033[K" + "\r\033[K" + "flash, block=3, bs=128, auto=1\n" + "\r" + full +
                  "\033[K" + "\n" + "3-1: programmed, 1234 bytes\n");
}

TEST(FlashOutputTest, BoardsSideBySideKeepABarEachOnLinesOfTheirOwn) {
    CaughtStreams streams;
    FlashOutput output(OutputStyle::Bar, streams.out(), streams.err());
    output.progress("1-1", Phase::Erasing, 0);
    output.progress("2-1", Phase::Flash, 10);  // a second board: a second line
    output.progress("1-1", Phase::Flash, 50);  // both redrawn from the first line
    output.logLine("line");                    // the bars make way for it
    output.progress("2-1", Phase::Flash, 20);
    output.result("1-1", RunResult{0, 5, 0.5, ""});  // the others' bars go on below it
    output.progress("2-1", Phase::Flash, 100);
    output.result("2-1", RunResult{0, 5, 0.5, ""});
    // One bar as it is drawn: back to the start of the line, the text 30 cells wide, then erase
    // what a longer earlier text left behind.
    const auto bar = [](const char* port, Phase phase, int percent) {
        return "\r" + progressBar(port, phase, percent, 30) + "\033[K";
    };
    // Moves the cursor up one line. With two bars drawn it rests on the second, so a redraw or a
    // clearing has to climb to the first.
    const std::string up = "\033[1A";
    // One group per event. When 2-1 joins, both bars are drawn from the first line. The log line
    // climbs up and erases to the end of the screen, so the draw after it needs no climb; it shows
    // 1-1 still at 50 although just 2-1 moved. The result of 1-1 drops its bar, and 2-1 goes on
    // alone, again without a climb.
    EXPECT_EQ(streams.errText(),
              bar("1-1", Phase::Erasing, 0) +
                  (bar("1-1", Phase::Erasing, 0) + "\n" + bar("2-1", Phase::Flash, 10)) +
                  (up + bar("1-1", Phase::Flash, 50) + "\n" + bar("2-1", Phase::Flash, 10)) +
                  (up + "\r\033[J" + "line\n") +
                  (bar("1-1", Phase::Flash, 50) + "\n" + bar("2-1", Phase::Flash, 20)) +
                  (up + "\r\033[J" + "1-1: programmed, 5 bytes\n") + bar("2-1", Phase::Flash, 100) +
                  "\n2-1: programmed, 5 bytes\n");
}

}  // namespace
}  // namespace kolbix::flash
