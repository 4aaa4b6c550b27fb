#pragma once
// Output reports with a bounded wait. A hidraw write() to a board blocks in the kernel until the
// board takes the report (up to about 5 s when it never does), and neither O_NONBLOCK nor poll()
// changes that, so the writes run on a helper thread while the caller waits for them, each at
// most the limit.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kolbix {

// Writes one report on fd; the bytes written or -1, like write().
using ReportWriteFunction = std::function<ssize_t(int fd, const uint8_t* report, size_t length)>;

class BoundedReportWriter {
  public:
    BoundedReportWriter(std::chrono::milliseconds limit, ReportWriteFunction writeFunction);
    // Waits for a write still in the kernel to come back.
    ~BoundedReportWriter();
    BoundedReportWriter(const BoundedReportWriter&) = delete;
    BoundedReportWriter& operator=(const BoundedReportWriter&) = delete;

    // Writes count reports of length bytes each, laid end to end in reports, on fd one after
    // the other, and waits for them. Each report may take at most the limit, counted from when
    // its own write starts; the first that fails, comes back short or runs out of time ends the
    // run, and the reports after it are not written. Returns how many were written in full
    // before that. A write that runs out of time is left to finish on its own; until it has,
    // every further run fails at once instead of waiting behind it. The caller may close fd
    // as soon as this returns.
    size_t writeReports(int fd, const uint8_t* reports, size_t length, size_t count);

    // One report: true only when the whole report was written in time.
    bool write(int fd, const uint8_t* report, size_t length) {
        return writeReports(fd, report, length, 1) == 1;
    }

    std::chrono::milliseconds limit() const { return limit_; }

  private:
    enum class Slot { Idle, Pending, Running, Done };

    void serve();

    const std::chrono::milliseconds limit_;
    const ReportWriteFunction writeFunction_;
    std::mutex mutex_;
    std::condition_variable jobReady_;
    std::condition_variable jobDone_;
    Slot slot_ = Slot::Idle;
    bool stopping_ = false;
    int jobFd_ = -1;  // a duplicate owned by the job, so that the caller's close cannot race it
    std::vector<uint8_t> jobReports_;
    size_t jobLength_ = 0;
    size_t jobCount_ = 0;
    size_t jobWritten_ = 0;      // reports written in full so far
    bool jobAbandoned_ = false;  // the caller stopped waiting: write nothing more
    // When the report being written started; the caller's deadline follows it. Only the helper
    // moves it on, without waking the caller, which looks again when its deadline comes.
    std::chrono::steady_clock::time_point reportStarted_;
    std::thread thread_;  // started by the first write
};

}  // namespace kolbix
