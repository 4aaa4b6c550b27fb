/*
 * Builds each event as one line of JSON in memory and appends it to the log file with a single
 * write. open() sets the zero point that t_ms counts from, and while no file is open write() does
 * nothing. jsonEscape() keeps names and texts valid inside quotes.
 */
#include "tests/sim/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace kolbix::sim {

bool EventLog::open(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    start_ = std::chrono::steady_clock::now();
    return fd_ >= 0;
}

void EventLog::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void EventLog::write(const char* event, std::initializer_list<EventField> fields) {
    if (fd_ < 0)
        return;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
                    .count();
    char head[96];
    // Only the time and fixed text pass through this buffer; the event name is added to the string
    // below, so its length is not limited.
    std::snprintf(head, sizeof head, "{\"t_ms\":%.3f,\"event\":\"", ms);
    std::string line = head;
    line += jsonEscape(event) + "\"";
    for (const EventField& f : fields) {
        line += ",\"" + jsonEscape(f.key) + "\":";
        // The value 3 gives "n":3, while the text "3" gives "n":"3".
        line += f.quoted ? "\"" + jsonEscape(f.text) + "\"" : f.text;
    }
    line += "}\n";
    // One write per line: readers never see half a line, even while the board runs.
    ssize_t unused = ::write(fd_, line.data(), line.size());
    (void)unused;
}

std::string jsonEscape(const std::string& text) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up, as in UTF-8, do not compare as negative and get
    // escaped as control characters.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string toHex(const uint8_t* data, size_t length) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out += DIGITS[data[i] >> 4];
        out += DIGITS[data[i] & 15];
    }
    return out;
}

}  // namespace kolbix::sim
