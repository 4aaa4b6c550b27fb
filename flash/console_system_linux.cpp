#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "flash/console_system.h"

namespace kolbix::flash {

namespace {

bool setHandler(int signal, void (*handler)(int), int flags) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return ::sigaction(signal, &action, nullptr) == 0;
}

// The self-pipe of SIGINT and SIGTERM: the handler only raises the flag and makes the pipe
// readable, and the sessions stop between two reports when they see it. Production mode's
// sessions read the flag from their own threads, so it is an atomic, which a handler may set
// only when it needs no lock.
std::atomic<bool> interruptRaised{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets interruptRaised");
int interruptPipe[2] = {-1, -1};

void onInterrupt(int) {
    interruptRaised.store(true);
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(interruptPipe[1], &byte, 1);
}

// A handler that does nothing, not SIG_IGN, since an ignored signal stays ignored in the
// programs the reboot requests start, which expect the default.
void onBrokenPipe(int) {}

// The bar is laid out for the terminal's width, which is asked again only after a resize:
// the handler raises the flag, the next draw reads it.
std::atomic<bool> terminalResized{true};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets terminalResized");

void onTerminalResized(int) {
    terminalResized.store(true);
}

}  // namespace

bool surviveBrokenPipes() {
    return setHandler(SIGPIPE, onBrokenPipe, SA_RESTART);
}

bool catchInterrupts() {
    if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // Not SA_RESTART: a call that waits when the signal comes (a write to a pipe nobody reads)
    // ends with EINTR instead of waiting on, and the loop gets to see the flag.
    return setHandler(SIGINT, onInterrupt, 0) && setHandler(SIGTERM, onInterrupt, 0);
}

int interruptSource() {
    return interruptPipe[0];
}

bool interrupted() {
    return interruptRaised.load();
}

bool errorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

const char* terminalKind() {
    return std::getenv("TERM");
}

bool watchTerminalSize() {
    return setHandler(SIGWINCH, onTerminalResized, SA_RESTART);
}

bool takeTerminalResized() {
    return terminalResized.exchange(false);
}

int errorDescriptor() {
    return STDERR_FILENO;
}

}  // namespace kolbix::flash
