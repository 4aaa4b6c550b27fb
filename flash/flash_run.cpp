#include "flash/flash_run.h"

#include "flash/board_list.h"
#include "flash/exit_codes.h"
#include "flash/port_filter.h"
#include "flash/production_mode.h"
#include "flash/reboot_first.h"

namespace kolbix::flash {

namespace {

int listBoards(const FlashOptions& options, FlashEnvironment& environment) {
    const std::vector<ListedBoard> boards = findBoards(environment.devices);
    for (const ListedBoard& board : boards) {
        const std::string line = options.json ? jsonListLine(board) : plainListLine(board);
        environment.output.writeOut(line + "\n");
    }
    if (boards.empty() && !options.json)
        environment.output.message("no boards found");
    return 0;
}

int programOneBoard(const FlashOptions& options, FlashEnvironment& environment) {
    BoardSession session(sessionSettingsFor(options, environment), environment.devices,
                         environment.output, environment.mirror);
    return session.run();
}

// A board already waiting in its bootloader needs no request; else the first running board is
// asked, and only its port is watched for the bootloader.
int rebootThenProgram(const FlashOptions& options, FlashEnvironment& environment) {
    const std::vector<ListedBoard> boards = findBoards(environment.devices);
    for (const ListedBoard& board : boards) {
        if (board.inBootloader)
            return programOneBoard(options, environment);
    }
    const std::optional<ListedBoard> target = runningBoardToAsk(boards);
    if (!target) {
        environment.output.message("no running board to ask into its bootloader");
        return programOneBoard(options, environment);
    }
    // A port of "?" becomes empty, which ChosenDevices takes as no filter and which leaves
    // settings.port as the options gave it. A port such as "1-2" narrows both the tables and the
    // settings.
    const std::string port = target->port == "?" ? "" : target->port;
    // This, the requests and the target must outlive the session, which works through these tables
    // and whose hooks refer to the other two. Being declared before it, they are destroyed after
    // it.
    const ChosenDevices onPort(environment.devices, port);
    RebootRequests requests(onPort.devices(), stderr, *target);
    SessionSettings settings = sessionSettingsFor(options, environment);
    if (!port.empty())
        settings.port = port;
    // The board leaves its program only for a file that can be written: a broken one would
    // leave it waiting in its bootloader.
    settings.onceFilesRead = [&environment, &requests, &target] {
        environment.output.message("asking the board on port " + target->port +
                                   " to enter its bootloader");
        requests.sendDue(RebootRequests::Clock::now());
    };
    settings.whileWaiting = [&requests] { requests.sendDue(RebootRequests::Clock::now()); };
    settings.boardWasAsked = true;
    BoardSession session(settings, onPort.devices(), environment.output, environment.mirror);
    return session.run();
}

int runMode(const FlashOptions& options, FlashEnvironment& environment) {
    if (options.list)
        return listBoards(options, environment);
    if (options.all)
        return runProductionMode(options, environment);
    if (options.rebootFirst)
        return rebootThenProgram(options, environment);
    return programOneBoard(options, environment);
}

}  // namespace

// Production mode starts from these settings as well, then replaces the timeout, port, log prefix
// and waiting announcement for each board.
SessionSettings sessionSettingsFor(const FlashOptions& options,
                                   const FlashEnvironment& environment) {
    SessionSettings settings;
    settings.hexPath = options.hexPath;
    settings.elfPath = options.elfPath;
    settings.port = options.port;
    settings.reboot = !options.noReboot;
    settings.timeoutSeconds = options.timeoutSeconds;
    settings.verbose = options.verbose;
    settings.interruptFd = environment.interruptFd;
    settings.interrupted = environment.interrupted;
    return settings;
}

int runFlash(const FlashOptions& options, FlashEnvironment& environment) {
    const int code = runMode(options, environment);
    // A script whose reader went away has seen no result: success is not for it to assume.
    return code == EXIT_PROGRAMMED && environment.output.outputFailed() ? EXIT_OUTPUT : code;
}

}  // namespace kolbix::flash
