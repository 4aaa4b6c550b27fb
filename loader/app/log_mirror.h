#pragma once
// The copy of the loader's log that KOLBIX_LOG asks for: "-" for standard error, else a file
// appended to. Lines are kept in a batch and written out together: while programming, one
// write per line cost as much as a report. The owner writes the batch out on a timer, when an
// operation ends, before the loader waits for the user, on a close signal and on exit, so only
// a kill that no handler sees can lose a line, and then at most the current batch.
#include <cstddef>
#include <memory>
#include <string>

#include "base/unique_fd.h"

namespace kolbix {

class LogMirror {
  public:
    // A batch this large is written out at once, whatever the owner does.
    static constexpr size_t MAX_BATCH_BYTES = 64 * 1024;

    // Null when `setting` is unset or empty, or names a file that cannot be opened (said on
    // standard error, since there is no log yet).
    static std::unique_ptr<LogMirror> open(const char* setting);

    // `fd` is written to, and closed at the end when `owned`.
    LogMirror(int fd, bool owned);
    ~LogMirror();  // writes the batch out
    LogMirror(const LogMirror&) = delete;
    LogMirror& operator=(const LogMirror&) = delete;

    // Adds one line; its line feed is added here.
    void append(const std::string& line);
    bool hasBatch() const { return !batch_.empty(); }
    // Writes the batch out; what the file refuses is dropped, since nothing could tell anyone.
    void flush();

  private:
    int fd_;
    UniqueFd owned_;
    std::string batch_;
};

}  // namespace kolbix
