#include "flash/flash_events.h"

#include <algorithm>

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

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when none starts there.
size_t utf8SequenceAt(const std::string& text, size_t at) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = at + 2; i < at + length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    }
    return length;
}

void appendEscapedAscii(std::string& out, char c) {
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

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8SequenceAt(text, at);
        if (length == 0) {
            // File names are bytes; a JSON reader takes only UTF-8 and would refuse the line.
            out += "\\ufffd";
            ++at;
        } else if (length == 1) {
            appendEscapedAscii(out, text[at++]);
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out + "\"";
}

namespace {

std::string holderText(const platform::LockHolder& holder) {
    if (holder.pid == 0)
        return "";
    if (holder.program.empty())
        return formatString(" (pid %d)", holder.pid);
    return formatString(" (pid %d, %s)", holder.pid, holder.program.c_str());
}

}  // namespace

std::string busyWaitingLine(const std::string& port, const platform::LockHolder& holder) {
    return "the board on " + port + " is in use by another program" + holderText(holder) +
           ": waiting";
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

std::string jsonBusyEvent(const std::string& port, const platform::LockHolder& holder) {
    const bool known = holder.pid != 0;
    const bool named = known && !holder.program.empty();
    return "{\"event\":\"busy\",\"port\":" + jsonString(port) +
           ",\"pid\":" + (known ? std::to_string(holder.pid) : "null") +
           ",\"program\":" + (named ? jsonString(holder.program) : "null") + "}";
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

namespace {

int clampedPercent(int percent) {
    return percent < 0 ? 0 : (percent > 100 ? 100 : percent);
}

}  // namespace

std::string progressBar(const std::string& port, Phase phase, int percent, int width) {
    const int clamped = clampedPercent(percent);
    const int filled = clamped * width / 100;
    return formatString("%s [%s%s] %-7s %3d%%", port.c_str(), std::string(filled, '#').c_str(),
                        std::string(width - filled, '.').c_str(), phaseName(phase), clamped);
}

std::string progressLine(const std::string& port, Phase phase, int percent, int columns) {
    constexpr int WIDEST_BAR = 30;
    constexpr int NARROWEST_BAR = 5;
    constexpr int UNKNOWN_COLUMNS = 80;
    const int room = (columns > 0 ? columns : UNKNOWN_COLUMNS) - 1;
    // " [", "] ", the phase in 7, a space and "100%" around the cells.
    const int cells = std::min(WIDEST_BAR, room - static_cast<int>(port.size()) - 16);
    if (cells >= NARROWEST_BAR)
        return progressBar(port, phase, percent, cells);
    const std::string line =
        formatString("%s %s %d%%", port.c_str(), phaseName(phase), clampedPercent(percent));
    return line.substr(0, static_cast<size_t>(std::max(room, 0)));
}

}  // namespace kolbix::flash
