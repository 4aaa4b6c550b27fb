#pragma once
// Output reports with a bounded wait. A hidraw write() to a board blocks in the kernel until the
// board takes the report (up to about 5 s when it never does), and neither O_NONBLOCK nor poll()
// changes that, so the write runs on a helper thread while the caller waits for it, at most
// the limit.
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

    // Writes the report on fd and waits for it, at most the limit. True only when the whole
    // report was written in time. A write that runs out of time is left to finish on its own;
    // until it has, every further write fails at once instead of waiting behind it. The caller
    // may close fd as soon as this returns.
    bool write(int fd, const uint8_t* report, size_t length);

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
    std::vector<uint8_t> jobReport_;
    bool jobSucceeded_ = false;
    std::thread thread_;  // started by the first write
};

}  // namespace kolbix
