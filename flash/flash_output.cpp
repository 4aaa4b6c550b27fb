#include "flash/flash_output.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace kolbix::flash {

namespace {
constexpr const char* WAITING_TEXT =
    "Waiting for a board in its bootloader: press the button on the board";
}  // namespace

OutputStyle chooseOutputStyle(bool json, bool errorIsTerminal, const char* term) {
    if (json)
        return OutputStyle::Json;
    // An unset, empty or "dumb" terminal type is taken as unable to obey the escape sequences, so
    // it gets plain lines.
    const bool drawsBars = term && *term && std::string(term) != "dumb";
    return errorIsTerminal && drawsBars ? OutputStyle::Bar : OutputStyle::Plain;
}

FlashOutput::FlashOutput(OutputStyle style, std::FILE* out, std::FILE* err,
                         std::function<int()> terminalColumns)
    : style_(style), out_(out), err_(err), terminalColumns_(std::move(terminalColumns)) {}

void FlashOutput::writeLine(std::FILE* stream, const std::string& line) {
    if (stream == out_) {
        writeOutLocked(line + "\n");
        return;
    }
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Once stdout has failed, nothing more is offered to it: its reader is gone.
void FlashOutput::writeOutLocked(const std::string& text) {
    if (outputFailed_.load())
        return;
    errno = 0;
    if (std::fputs(text.c_str(), out_) >= 0 && std::fflush(out_) == 0)
        return;
    const int error = errno;
    outputFailed_.store(true);
    clearBar();
    writeLine(err_, std::string("kolbix_flash: cannot write to standard output (") +
                        std::strerror(error) + "): ending once no board is being written");
}

// A line written over the bars would be mixed with them; they come back with the next move.
void FlashOutput::clearBar() {
    if (drawnBars_ == 0)
        return;
    // The cursor rests on the last bar's line, so with three bars it goes up two lines before
    // erasing to the end of the screen.
    if (drawnBars_ == 1)
        std::fputs("\r\033[K", err_);
    else
        std::fprintf(err_, "\033[%dA\r\033[J", drawnBars_ - 1);
    drawnBars_ = 0;
}

// Every bar redrawn over the lines they hold, one line each; a new board's bar adds a line.
// Since no bar is as wide as the terminal, each holds exactly one line and the count up is
// right.
void FlashOutput::drawBars() {
    const int columns = terminalColumns_ ? terminalColumns_() : 0;
    std::string text = drawnBars_ > 1 ? "\033[" + std::to_string(drawnBars_ - 1) + "A" : "";
    const char* between = "";
    for (const auto& [port, bar] : bars_) {
        text += between;
        text += "\r" + progressLine(port, bar.phase, bar.percent, columns) + "\033[K";
        between = "\n";
    }
    std::fputs(text.c_str(), err_);
    std::fflush(err_);
    drawnBars_ = static_cast<int>(bars_.size());
}

void FlashOutput::waiting() {
    std::lock_guard<std::mutex> hold(lock_);
    clearBar();
    writeLine(err_, WAITING_TEXT);
    if (style_ == OutputStyle::Json)
        writeLine(out_, jsonWaitingEvent());
}

void FlashOutput::busy(const std::string& port, const platform::LockHolder& holder) {
    std::lock_guard<std::mutex> hold(lock_);
    clearBar();
    writeLine(err_, busyWaitingLine(port, holder));
    if (style_ == OutputStyle::Json)
        writeLine(out_, jsonBusyEvent(port, holder));
}

void FlashOutput::board(const BoardFacts& board) {
    std::lock_guard<std::mutex> hold(lock_);
    // Forgets the last progress on this port, so the next board there is not compared with the one
    // before it.
    shown_[board.port] = Shown{};
    if (style_ == OutputStyle::Json) {
        writeLine(out_, jsonBoardEvent(board));
        return;
    }
    clearBar();
    writeLine(err_, plainBoardLine(board));
}

void FlashOutput::progress(const std::string& port, Phase phase, int percent) {
    std::lock_guard<std::mutex> hold(lock_);
    Shown& shown = shown_[port];
    // Plain lines go into logs: a line per tenth of a pass is enough there.
    const int step = style_ == OutputStyle::Plain ? percent / 10 : percent;
    if (shown.phase == phase && shown.step == step)
        return;
    shown = Shown{phase, step};
    switch (style_) {
        case OutputStyle::Json:
            writeLine(out_, jsonProgressEvent(port, phase, percent));
            return;
        case OutputStyle::Plain:
            writeLine(err_, plainPhaseLine(port, phase, step * 10));
            return;
        case OutputStyle::Bar:
            bars_[port] = Bar{phase, percent};
            drawBars();
            return;
    }
}

void FlashOutput::result(const std::string& port, const RunResult& result) {
    std::lock_guard<std::mutex> hold(lock_);
    shown_.erase(port);
    if (style_ == OutputStyle::Json) {
        writeLine(out_, jsonResultEvent(port, result));
        // A failure is also told on stderr, so it is seen when stdout goes to a program. The port
        // "-" is left out of that message.
        if (result.exitCode != 0)
            writeLine(err_, "kolbix_flash: " + (port == "-" ? "" : port + ": ") + result.error);
        return;
    }
    // With several bars, all are cleared instead, and those of the other boards return with their
    // next progress.
    if (drawnBars_ == 1 && bars_.size() == 1 && bars_.count(port) == 1) {
        std::fputc('\n', err_);  // the bar of the only board stays as the board left it
        drawnBars_ = 0;
    } else {
        clearBar();
    }
    // Were the entry kept, the next drawBars() would bring back the bar of a finished board.
    bars_.erase(port);
    writeLine(err_, plainResultLine(port, result));
}

void FlashOutput::message(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    clearBar();
    writeLine(err_, "kolbix_flash: " + text);
}

void FlashOutput::logLine(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    clearBar();
    writeLine(err_, line);
}

void FlashOutput::writeOut(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    writeOutLocked(text);
}

}  // namespace kolbix::flash
