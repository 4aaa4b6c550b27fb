#include "gateway/report_writer.h"

#include <fcntl.h>
#include <unistd.h>

namespace kolbix {

BoundedReportWriter::BoundedReportWriter(std::chrono::milliseconds limit,
                                         ReportWriteFunction writeFunction)
    : limit_(limit), writeFunction_(std::move(writeFunction)) {}

BoundedReportWriter::~BoundedReportWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    jobReady_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (jobFd_ >= 0) {
        ::close(jobFd_);
    }
}

bool BoundedReportWriter::write(int fd, const uint8_t* report, size_t length) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (slot_ == Slot::Done) {
        slot_ = Slot::Idle;  // a write that ran out of time has come back meanwhile
    }
    if (slot_ != Slot::Idle) {
        return false;
    }
    if (!thread_.joinable()) {
        thread_ = std::thread(&BoundedReportWriter::serve, this);
    }
    jobFd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (jobFd_ < 0) {
        return false;
    }
    jobReport_.assign(report, report + length);
    slot_ = Slot::Pending;
    jobReady_.notify_one();
    if (!jobDone_.wait_for(lock, limit_, [this] { return slot_ == Slot::Done; })) {
        return false;
    }
    slot_ = Slot::Idle;
    return jobSucceeded_;
}

void BoundedReportWriter::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        jobReady_.wait(lock, [this] { return stopping_ || slot_ == Slot::Pending; });
        if (slot_ != Slot::Pending) {
            return;
        }
        slot_ = Slot::Running;
        int fd = jobFd_;
        jobFd_ = -1;
        // The caller leaves the report alone until the slot is idle again.
        const uint8_t* report = jobReport_.data();
        size_t length = jobReport_.size();
        lock.unlock();
        ssize_t written = writeFunction_(fd, report, length);
        ::close(fd);
        lock.lock();
        jobSucceeded_ = written == static_cast<ssize_t>(length);
        slot_ = Slot::Done;
        jobDone_.notify_one();
    }
}

}  // namespace kolbix
