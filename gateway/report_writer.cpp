#include "gateway/report_writer.h"

#include "gateway/descriptor_copy.h"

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
        closeDescriptorCopy(jobFd_);
    }
}

size_t BoundedReportWriter::writeReports(int fd, const uint8_t* reports, size_t length,
                                         size_t count) {
    if (count == 0) {
        return 0;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (slot_ == Slot::Done) {
        slot_ = Slot::Idle;  // a write that ran out of time has come back meanwhile
    }
    if (slot_ != Slot::Idle) {
        return 0;
    }
    if (!thread_.joinable()) {
        thread_ = std::thread(&BoundedReportWriter::serve, this);
    }
    jobFd_ = copyDescriptor(fd);
    if (jobFd_ < 0) {
        return 0;
    }
    jobReports_.assign(reports, reports + length * count);
    jobLength_ = length;
    jobCount_ = count;
    jobWritten_ = 0;
    jobAbandoned_ = false;
    // The first report's time runs from the hand-over, so a slow start of the helper counts.
    reportStarted_ = std::chrono::steady_clock::now();
    slot_ = Slot::Pending;
    jobReady_.notify_one();
    while (slot_ != Slot::Done) {
        std::chrono::steady_clock::time_point deadline = reportStarted_ + limit_;
        if (std::chrono::steady_clock::now() >= deadline) {
            jobAbandoned_ = true;
            return jobWritten_;
        }
        jobDone_.wait_until(lock, deadline);
    }
    slot_ = Slot::Idle;
    return jobWritten_;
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
        // The caller leaves the reports alone until the slot is idle again.
        for (size_t i = 0; i < jobCount_ && !jobAbandoned_; ++i) {
            if (i > 0) {
                reportStarted_ = std::chrono::steady_clock::now();
            }
            const uint8_t* report = jobReports_.data() + i * jobLength_;
            size_t length = jobLength_;
            lock.unlock();
            ssize_t written = writeFunction_(fd, report, length);
            lock.lock();
            if (written != static_cast<ssize_t>(length)) {
                break;
            }
            ++jobWritten_;
        }
        lock.unlock();
        closeDescriptorCopy(fd);
        lock.lock();
        slot_ = Slot::Done;
        jobDone_.notify_one();
    }
}

}  // namespace kolbix
