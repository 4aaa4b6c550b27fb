/*
 * Builds the texts that report a run, as plain lines, JSON objects and a bar, from values alone
 * and without writing anything. The caller adds the line end. The JSON builders pass their texts
 * through jsonString(), which does the escaping, and put numbers in directly. All forms that name
 * a phase take the name from phaseName(), so changing one there changes the plain lines, the bars
 * and the JSON events together.
 */
#include "flash/flash_events.h"

#include "base/format_string.h"

namespace kolbix::flash {

const char* phaseName(Phase phase) {
    switch (phase) {
        case Phase::Erasing:
            return "erasing";
        case Phase::Eeprom:
            return "eeprom";
        case Phase::Update:
            return "update";
        case Phase::Flash:
            return "flash";
        case Phase::Reboot:
            return "reboot";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can warn when a new phase is not handled.
    return "flash";
}

std::string versionText(int version) {
    // The remainder keeps two digits, so 110 gives "1.10" and 205 gives "2.05".
    return formatString("%d.%02d", version / 100, version % 100);
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a byte of 0x80 or more would be negative and pass the test for
        // control characters below. As unsigned it reaches the last branch, so UTF-8 text goes out
        // unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20) {
            out += formatString("\\u%04x", byte);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string busyWaitingLine(const std::string& port) {
    return "the board on " + port + " is in use by another program: waiting";
}

std::string plainBoardLine(const BoardFacts& board) {
    return formatString("%s: board %s, code size %d, bootloader %s", board.port.c_str(),
                        board.modelName.c_str(), board.codeSize,
                        versionText(board.version).c_str());
}

std::string plainPhaseLine(const std::string& port, Phase phase, int percent) {
    // Only these two phases carry a percentage; the others are given by name alone.
    if (phase == Phase::Flash || phase == Phase::Update)
        return formatString("%s: %s %d%%", port.c_str(), phaseName(phase), percent);
    return port + ": " + phaseName(phase);
}

std::string plainResultLine(const std::string& port, const RunResult& result) {
    if (result.exitCode == 0)
        return formatString("%s: programmed, %lld bytes", port.c_str(),
                            static_cast<long long>(result.bytes));
    return formatString("%s: failed (exit code %d): %s", port.c_str(), result.exitCode,
                        result.error.c_str());
}

std::string jsonWaitingEvent() {
    return "{\"event\":\"waiting\"}";
}

std::string jsonBusyEvent(const std::string& port) {
    return "{\"event\":\"busy\",\"port\":" + jsonString(port) + "}";
}

std::string jsonBoardEvent(const BoardFacts& board) {
    return "{\"event\":\"board\",\"port\":" + jsonString(board.port) +
           ",\"model\":" + jsonString(board.modelName) +
           formatString(",\"code_size\":%d", board.codeSize) +
           ",\"bootloader\":" + jsonString(versionText(board.version)) + "}";
}

std::string jsonProgressEvent(const std::string& port, Phase phase, int percent) {
    return "{\"event\":\"progress\",\"port\":" + jsonString(port) +
           ",\"phase\":" + jsonString(phaseName(phase)) + formatString(",\"percent\":%d}", percent);
}

std::string jsonResultEvent(const std::string& port, const RunResult& result) {
    return "{\"event\":\"result\",\"port\":" + jsonString(port) +
           formatString(",\"ok\":%s,\"exit_code\":%d,\"bytes\":%lld,\"seconds\":%.3f",
                        result.exitCode == 0 ? "true" : "false", result.exitCode,
                        static_cast<long long>(result.bytes), result.seconds) +
           ",\"error\":" + jsonString(result.error) + "}";
}

std::string progressBar(const std::string& port, Phase phase, int percent, int width) {
    const int clamped = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    // Rounds down, so with 30 cells 45 percent fills 13 and 99 percent fills 29: the bar is full
    // only at 100.
    const int filled = clamped * width / 100;
    // The fixed widths fit the longest name, "erasing", and three digits, so the end of the line
    // does not shift as the phase changes.
    return formatString("%s [%s%s] %-7s %3d%%", port.c_str(), std::string(filled, '#').c_str(),
                        std::string(width - filled, '.').c_str(), phaseName(phase), clamped);
}

}  // namespace kolbix::flash
