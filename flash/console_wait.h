#pragma once
// What the console loops sleep on: the hot-plug monitor's descriptor, the interruption's and
// the board sessions' wake-up, each a descriptor of the system's kind (a pipe or socket on
// Linux, an event handle on Windows; see console_wait_linux.cpp, console_wait_windows.cpp).
#include <cstddef>

namespace kolbix::flash {

// Sleeps until one of the sources is ready or timeoutMs have passed (-1: no limit); ready[i]
// says which. Sources of -1 are left out.
void waitForSources(const int* sources, bool* ready, size_t count, int timeoutMs);

// A source that another thread makes ready: the board sessions of production mode wake the run
// with it when they end.
class WakeSignal {
  public:
    WakeSignal() = default;
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    bool open();  // false with errno when the system has none to give
    int source() const { return readable_; }
    // Safe from any thread; the source stays ready until drain().
    static void raise(int writable);
    int writable() const { return writable_; }
    void drain();

  private:
    int readable_ = -1;
    int writable_ = -1;  // the same as readable_ where one object serves both ends
};

}  // namespace kolbix::flash
