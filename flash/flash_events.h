#pragma once
// What one board session tells its user, as plain values, and the three ways it is written:
// a progress bar redrawn in place on a terminal, plain lines that stay the same from run to
// run (for logs and scripts), and one JSON object per line. The formatting is pure, so the
// texts are tested as they stand.
#include <cstdint>
#include <string>

#include "platform/lock_holder.h"

namespace kolbix::flash {

// The stages of a board's run that the user sees, in the order a program operation passes them.
enum class Phase { Erasing, Eeprom, Update, Flash, Reboot };

const char* phaseName(Phase phase);

struct BoardFacts {
    std::string port;  // the USB port path, "?" when the node has no USB parent
    std::string modelName;
    int32_t codeSize = 0;
    int version = 0;  // the bootloader version × 100
};

struct RunResult {
    int exitCode = 0;
    int64_t bytes = 0;  // the firmware bytes the file holds for this board
    double seconds = 0;
    std::string error;  // empty when programmed
};

// "1.02" for 102.
std::string versionText(int version);

// A JSON string literal of `text`, quotes included. Each byte that is not part of well-formed
// UTF-8 (a file name in another encoding) becomes \ufffd, so that every line stays valid JSON.
std::string jsonString(const std::string& text);

// Said once while the run waits for a board that another program holds; the holder is named
// when it is known (pid not 0).
std::string busyWaitingLine(const std::string& port, const platform::LockHolder& holder);

std::string plainBoardLine(const BoardFacts& board);
std::string plainPhaseLine(const std::string& port, Phase phase, int percent);
std::string plainResultLine(const std::string& port, const RunResult& result);

std::string jsonWaitingEvent();
// pid and program are null when the holder is not known.
std::string jsonBusyEvent(const std::string& port, const platform::LockHolder& holder);
std::string jsonBoardEvent(const BoardFacts& board);
std::string jsonProgressEvent(const std::string& port, Phase phase, int percent);
std::string jsonResultEvent(const std::string& port, const RunResult& result);

// One terminal line, without the carriage return that redraws it: the port, a bar of `width`
// cells filled to `percent`, the phase and the percentage.
std::string progressBar(const std::string& port, Phase phase, int percent, int width);

// The bar's line on a terminal `columns` wide (80 when not known, 0 or less): a bar of up to
// 30 cells, narrower as the terminal is, left out when fewer than 5 cells fit, and the rest cut
// short when even that does not fit. It never reaches the last column, where a terminal may
// wrap at once, so that the line can be redrawn in place.
std::string progressLine(const std::string& port, Phase phase, int percent, int columns);

}  // namespace kolbix::flash
