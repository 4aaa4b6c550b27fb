#pragma once
// FunctionFS endpoint files cannot be polled, so each data endpoint gets a thread doing the
// blocking I/O; the main loop hears of input through an eventfd.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kolbix::sim {

// Installs the no-op SIGUSR1 handler that lets stop() interrupt a blocked endpoint call.
void installEndpointWakeSignal();

class EndpointReader {
  public:
    // Reads chunks of up to chunk bytes from fd (taking ownership) and signals wakeFd.
    void start(int fd, size_t chunk, int wakeFd);
    void stop();
    bool pop(std::vector<uint8_t>* data);

  private:
    void run(size_t chunk);
    int fd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::deque<std::vector<uint8_t>> queue_;
    std::thread thread_;
};

class EndpointWriter {
  public:
    void start(int fd);  // takes ownership of fd
    void stop();
    void push(std::vector<uint8_t> data);
    void clear();

  private:
    void run();
    int fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::vector<uint8_t>> queue_;
    std::thread thread_;
};

}  // namespace kolbix::sim
