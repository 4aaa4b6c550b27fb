#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

#include "flash/console_wait.h"

namespace kolbix::flash {

void waitForSources(const int* sources, bool* ready, size_t count, int timeoutMs) {
    // poll() skips entries with a negative descriptor.
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i)
        fds[i] = {sources[i], POLLIN, 0};
    const int woken = ::poll(fds.data(), fds.size(), timeoutMs);
    for (size_t i = 0; i < count; ++i)
        ready[i] = woken > 0 && (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

WakeSignal::~WakeSignal() {
    if (readable_ >= 0)
        ::close(readable_);
    if (writable_ >= 0)
        ::close(writable_);
}

bool WakeSignal::open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    readable_ = fds[0];
    writable_ = fds[1];
    return true;
}

void WakeSignal::raise(int writable) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(writable, &byte, 1);
}

void WakeSignal::drain() {
    char drained[64];
    while (::read(readable_, drained, sizeof drained) > 0) {
    }
}

}  // namespace kolbix::flash
