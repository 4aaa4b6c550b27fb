#include "loader/app/log_mirror.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/retry_eintr.h"
#include "firmware/regular_file.h"

namespace kolbix {

std::unique_ptr<LogMirror> LogMirror::open(const char* setting) {
    if (!setting || !setting[0])
        return nullptr;
    if (std::strcmp(setting, "-") == 0)
        return std::make_unique<LogMirror>(STDERR_FILENO, false);
    RegularFile log = openRegularFileToAppend(setting);
    if (!log.fd.valid()) {
        std::fprintf(stderr, "kolbix: cannot open KOLBIX_LOG file %s: %s\n", setting,
                     whyNotOpened(log).c_str());
        return nullptr;
    }
    return std::make_unique<LogMirror>(log.fd.release(), true);
}

// A borrowed descriptor leaves owned_ at -1, so standard error is not closed with the mirror.
LogMirror::LogMirror(int fd, bool owned) : fd_(fd), owned_(owned ? fd : -1) {}

LogMirror::~LogMirror() {
    // Members are destroyed after this body, so an owned descriptor is still open here.
    flush();
}

void LogMirror::append(const std::string& line) {
    batch_ += line;
    batch_ += '\n';
    if (batch_.size() >= MAX_BATCH_BYTES)
        flush();
}

void LogMirror::flush() {
    size_t done = 0;
    while (done < batch_.size()) {
        const ssize_t written = retryEintr(
            [this, done] { return ::write(fd_, batch_.data() + done, batch_.size() - done); });
        // Zero ends the loop too, as repeating it would make no progress.
        if (written <= 0)
            break;
        // After 100 of 300 bytes, the next write starts at 100 with 200 left.
        done += static_cast<size_t>(written);
    }
    batch_.clear();
}

}  // namespace kolbix
