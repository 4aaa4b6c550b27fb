#pragma once
// The log lines of the libraries, routed per thread: the process binds the one log function
// once, and each board session names the sink of its own thread, so that sessions running side
// by side in threads keep their lines apart. Lines of a thread without a sink of its own go to
// the fallback.
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace kolbix::flash {

class LogSink {
  public:
    virtual void logLine(const std::string& line) = 0;

  protected:
    ~LogSink() = default;
};

// Binds the libraries' log to the sinks; `fallback` must live until unrouteLog().
void routeLog(LogSink* fallback);
void unrouteLog();

// Names the sink of the calling thread for its lifetime.
class ScopedLogSink {
  public:
    explicit ScopedLogSink(LogSink& sink);
    ~ScopedLogSink();
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

  private:
    LogSink* previous_;
};

// The copy of every line that KOLBIX_LOG asks for, as the window writes it: "-" for standard
// error, else a file appended to; each line with the time of day before it, flushed at once.
class LogMirror {
  public:
    // Null setting or empty: no copy. A file that cannot be opened is said on stderr.
    explicit LogMirror(const char* setting);
    ~LogMirror();
    LogMirror(const LogMirror&) = delete;
    LogMirror& operator=(const LogMirror&) = delete;

    // Whole lines, in the order they came, whichever thread writes them.
    void write(const std::string& line);

  private:
    std::FILE* file_ = nullptr;
    std::mutex lock_;
};

// "07:12:03: " for the time of day now, as the window's log prefixes its lines.
std::string timeOfDayPrefix();

}  // namespace kolbix::flash
