// kolbix_flash: programs a Kolbix board from a terminal, a CI job or a production line, with
// the loader's own logic and without a window.
#include "flash/flash_main.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/version.h"
#include "flash/console_system.h"
#include "flash/exit_codes.h"
#include "flash/flash_options.h"
#include "flash/flash_run.h"
#include "flash/port_filter.h"
#include "flash/session_log.h"
#include "platform/terminal_size.h"

namespace {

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

namespace kolbix::flash {

int flashMain(const std::vector<std::string>& arguments) {
    if (!surviveBrokenPipes()) {
        std::perror("kolbix_flash: cannot catch SIGPIPE");
        return EXIT_USAGE;
    }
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
    const OutputStyle style = chooseOutputStyle(options.json, errorIsTerminal(), terminalKind());
    if (style == OutputStyle::Bar && !watchTerminalSize()) {
        std::perror("kolbix_flash: cannot catch SIGWINCH");
        return EXIT_USAGE;
    }
    int columns = 0;  // read only by the output's draws, which hold its lock
    FlashOutput output(style, stdout, stderr, [&columns] {
        if (takeTerminalResized())
            columns = kolbix::platform::terminalColumns(errorDescriptor());
        return columns;
    });
    LogMirror mirror(std::getenv("KOLBIX_LOG"));
    RunLog runLog(output, mirror, options.verbose);
    routeLog(&runLog);
    ChosenDevices chosen(kolbix::platform::systemDevices(), options.port);
    FlashEnvironment environment{
        chosen.devices(), output, mirror, stdout, interruptSource(), [] { return interrupted(); }};
    const int code = runFlash(options, environment);
    unrouteLog();
    return code;
}

}  // namespace kolbix::flash
