// kolbix_flash: programs a Kolbix board from a terminal, a CI job or a production line, with
// the loader's own logic and without a window.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/version.h"
#include "flash/exit_codes.h"
#include "flash/flash_options.h"
#include "flash/flash_run.h"
#include "flash/port_filter.h"
#include "flash/session_log.h"
#include "platform/terminal_size.h"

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

bool catchInterrupts() {
    if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // Not SA_RESTART: a call that waits when the signal comes (a write to a pipe nobody reads)
    // ends with EINTR instead of waiting on, and the loop gets to see the flag.
    return setHandler(SIGINT, onInterrupt, 0) && setHandler(SIGTERM, onInterrupt, 0);
}

// A reader of stdout that goes away (`kolbix_flash --json ... | head -3`) must not kill the run
// in the middle of a pass: the write fails with EPIPE instead and the run ends where the board
// is safe. A handler that does nothing, not SIG_IGN, since an ignored signal stays ignored in
// the programs the reboot requests start, which expect the default.
void onBrokenPipe(int) {}

bool catchBrokenPipes() {
    return setHandler(SIGPIPE, onBrokenPipe, SA_RESTART);
}

// The bar is laid out for the terminal's width, which is asked again only after a resize:
// the handler raises the flag, the next draw reads it.
std::atomic<bool> terminalResized{true};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets terminalResized");

void onTerminalResized(int) {
    terminalResized.store(true);
}

bool watchTerminalSize() {
    return setHandler(SIGWINCH, onTerminalResized, SA_RESTART);
}

// Lines logged outside a board session (the listing, the reboot requests).
class RunLog : public kolbix::flash::LogSink {
  public:
    RunLog(kolbix::flash::FlashOutput& output, kolbix::flash::LogMirror& mirror, bool verbose)
        : output_(output), mirror_(mirror), verbose_(verbose) {}
    void logLine(const std::string& line) override {
        mirror_.write(line);
        if (verbose_)
            output_.logLine(line);
    }

  private:
    kolbix::flash::FlashOutput& output_;
    kolbix::flash::LogMirror& mirror_;
    bool verbose_;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace kolbix::flash;
    if (!catchBrokenPipes()) {
        std::perror("kolbix_flash: cannot catch SIGPIPE");
        return EXIT_USAGE;
    }
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParsedArguments parsed = parseFlashArguments(arguments);
    if (!parsed.ok) {
        std::fprintf(stderr, "kolbix_flash: %s\n%s", parsed.error.c_str(), usageText());
        return EXIT_USAGE;
    }
    const FlashOptions& options = parsed.options;
    if (options.help) {
        std::fputs(usageText(), stdout);
        return EXIT_PROGRAMMED;
    }
    if (options.version) {
        std::puts("kolbix_flash " KOLBIX_VERSION);
        return EXIT_PROGRAMMED;
    }
    if (!catchInterrupts()) {
        std::perror("kolbix_flash: cannot catch SIGINT and SIGTERM");
        return EXIT_USAGE;
    }
    const OutputStyle style =
        chooseOutputStyle(options.json, ::isatty(STDERR_FILENO) == 1, std::getenv("TERM"));
    if (style == OutputStyle::Bar && !watchTerminalSize()) {
        std::perror("kolbix_flash: cannot catch SIGWINCH");
        return EXIT_USAGE;
    }
    int columns = 0;  // read only by the output's draws, which hold its lock
    FlashOutput output(style, stdout, stderr, [&columns] {
        if (terminalResized.exchange(false))
            columns = kolbix::platform::terminalColumns(STDERR_FILENO);
        return columns;
    });
    LogMirror mirror(std::getenv("KOLBIX_LOG"));
    RunLog runLog(output, mirror, options.verbose);
    routeLog(&runLog);
    ChosenDevices chosen(kolbix::platform::linuxDevices(), options.port);
    FlashEnvironment environment{chosen.devices(), output,
                                 mirror,           stdout,
                                 interruptPipe[0], [] { return interruptRaised.load(); }};
    const int code = runFlash(options, environment);
    unrouteLog();
    return code;
}
