/*
 * Moves data between blocking endpoint files and in-memory queues, with one thread per endpoint.
 * The reader thread queues what it reads and signals wakeFd, and the owner then collects it with
 * pop(); the writer thread sends what push() queued, oldest first. A mutex guards each queue but
 * is not held during the I/O itself. installEndpointWakeSignal() must run before any stop(),
 * because SIGUSR1 would otherwise end the process.
 */
#include "tests/sim/endpoint_pump.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kolbix::sim {
namespace {

void ignoreWake(int) {}

// Interrupts the thread's blocking call until it has noticed the stop flag and ended.
void interruptAndJoin(std::thread& thread, std::atomic<bool>& stopping) {
    // Makes stop() harmless on a pump that was never started or is already stopped.
    if (!thread.joinable())
        return;
    stopping = true;
    pthread_t handle = thread.native_handle();
    std::atomic<bool> joined{false};
    // A signal that lands between the thread's test of the flag and its blocking call has no
    // effect, so it is sent every 5 ms until join() returns.
    std::thread kicker([&] {
        while (!joined) {
            pthread_kill(handle, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    thread.join();
    joined = true;
    kicker.join();
}

}  // namespace

void installEndpointWakeSignal() {
    struct sigaction sa = {};
    sa.sa_handler = ignoreWake;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the blocked read must return EINTR
    sigaction(SIGUSR1, &sa, nullptr);
}

void EndpointReader::start(int fd, size_t chunk, int wakeFd) {
    fd_ = fd;
    wakeFd_ = wakeFd;
    stopping_ = false;
    thread_ = std::thread([this, chunk] { run(chunk); });
}

void EndpointReader::run(size_t chunk) {
    std::vector<uint8_t> buffer(chunk);
    while (!stopping_) {
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n > 0) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Each read stays an entry of its own, cut to the n bytes received.
                queue_.emplace_back(buffer.begin(), buffer.begin() + n);
            }
            // An eventfd takes an 8-byte count and adds it up, so several chunks may show as one
            // wakeup: pop until it returns false.
            uint64_t one = 1;
            ssize_t unused = ::write(wakeFd_, &one, sizeof one);
            (void)unused;
        } else if (n < 0 && errno != EINTR) {
            // Disabled endpoint (host gone, gadget unbound): wait for the next enable.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void EndpointReader::stop() {
    interruptAndJoin(thread_, stopping_);
    // Closed only after the join, so the thread cannot read from a number that has since been
    // reused.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool EndpointReader::pop(std::vector<uint8_t>* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty())
        return false;
    *data = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

void EndpointWriter::start(int fd) {
    fd_ = fd;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void EndpointWriter::run() {
    while (!stopping_) {
        std::vector<uint8_t> data;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait_for(lock, std::chrono::milliseconds(50),
                            [this] { return !queue_.empty() || stopping_; });
            // The wait also ends on its timeout or on stop; going round again tests the flag.
            if (queue_.empty())
                continue;
            // A copy, as the entry stays queued until it is written whole; an interrupted or
            // failed write is then tried again.
            data = queue_.front();
        }
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n == ssize_t(data.size())) {
            std::lock_guard<std::mutex> lock(mutex_);
            // clear() may have emptied the queue during the unlocked write, and pop_front() on an
            // empty deque is undefined.
            if (!queue_.empty())
                queue_.pop_front();
        } else if (n < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void EndpointWriter::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that the writer cannot check its condition, miss the notification
        // and then sleep.
        stopping_ = true;
    }
    ready_.notify_all();
    interruptAndJoin(thread_, stopping_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void EndpointWriter::push(std::vector<uint8_t> data) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(data));
    }
    ready_.notify_one();
}

void EndpointWriter::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
}

}  // namespace kolbix::sim
