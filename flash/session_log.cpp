#include "flash/session_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "base/log.h"
#include "firmware/regular_file.h"

namespace kolbix::flash {

namespace {

// Owned by this module: the sink of each thread, set only through ScopedLogSink.
thread_local LogSink* threadSink = nullptr;

}  // namespace

void routeLog(LogSink* fallback) {
    bindLog([fallback](const std::string& line) {
        LogSink* sink = threadSink ? threadSink : fallback;
        if (sink)
            sink->logLine(line);
    });
}

void unrouteLog() {
    bindLog(nullptr);
}

// Keeping the previous sink lets scopes nest, provided they end in reverse order on the thread
// that made them.
ScopedLogSink::ScopedLogSink(LogSink& sink) : previous_(threadSink) {
    threadSink = &sink;
}

ScopedLogSink::~ScopedLogSink() {
    threadSink = previous_;
}

LogMirror::LogMirror(const char* setting) {
    if (!setting || !setting[0])
        return;
    if (std::strcmp(setting, "-") == 0) {
        file_ = stderr;
        return;
    }
    RegularFile log = openRegularFileToAppend(setting);
    if (log.fd.valid()) {
        file_ = ::fdopen(log.fd.get(), "a");
        if (file_)
            log.fd.release();
        else
            log.systemError = errno;
    }
    if (!file_) {
        std::fprintf(stderr, "kolbix_flash: cannot open KOLBIX_LOG file %s: %s\n", setting,
                     whyNotOpened(log).c_str());
    }
}

LogMirror::~LogMirror() {
    if (file_ && file_ != stderr)
        std::fclose(file_);
}

// Tests and bug reports read the file while the program runs.
void LogMirror::write(const std::string& line) {
    if (!file_)
        return;
    const std::string text = timeOfDayPrefix() + line + "\n";
    // Text and flush stay under one lock, so lines of two threads cannot mix.
    std::lock_guard<std::mutex> hold(lock_);
    std::fputs(text.c_str(), file_);
    std::fflush(file_);
}

std::string timeOfDayPrefix() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // The prefix takes 10 characters and the final null.
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S: ", &local);
    return text;
}

}  // namespace kolbix::flash
