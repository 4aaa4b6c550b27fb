#include "flash/production_mode.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "base/log.h"
#include "flash/board_session.h"
#include "flash/bootloader_ports.h"
#include "flash/console_wait.h"
#include "flash/exit_codes.h"
#include "flash/flash_run.h"
#include "flash/port_session.h"
#include "flash/production_summary.h"
#include "flash/session_log.h"
#include "platform/hotplug.h"

namespace kolbix::flash {

namespace {

using Clock = std::chrono::steady_clock;

// The look at the ports when no hot-plug event comes, as often as the window polls.
constexpr std::chrono::milliseconds SCAN_PERIOD{250};
// A board seen in its bootloader that its session cannot open in this time has left again, or
// another program holds it.
constexpr double SESSION_FIND_SECONDS = 5;

// A file no board could take ends the run before any board is waited for, in the words and
// with the checks of one board's run; whether it fits a board is each session's to say.
bool filesUsable(const FlashOptions& options, FlashEnvironment& environment) {
    BoardSession probe(sessionSettingsFor(options, environment), environment.devices,
                       environment.output, environment.mirror);
    const std::optional<SessionEnding> refused = probe.takeFiles();
    if (refused)
        environment.output.message(refused->error);
    return !refused;
}

class ProductionRun {
  public:
    ProductionRun(const FlashOptions& options, FlashEnvironment& environment)
        : options_(options), environment_(environment) {}

    int run();

  private:
    void collectFinished();
    void serveNewBoards();
    void startSession(const std::string& port);
    bool countReached() const {
        return options_.count > 0 && started_ >= static_cast<size_t>(options_.count);
    }
    Clock::time_point timeoutDue() const;
    void waitForEvents(Clock::time_point until);
    int finish(const RunEnding& ending);

    const FlashOptions& options_;
    FlashEnvironment& environment_;
    platform::HotplugMonitor hotplug_;
    WakeSignal wake_;
    std::vector<std::unique_ptr<PortSession>> sessions_;  // running, in the order they began
    // Ports whose board was served and is still in its bootloader there, with that appearance:
    // the port is served again only once another appears (a board that left and came back,
    // or the next one).
    std::map<std::string, std::string> servedAppearance_;
    std::vector<ProductionRow> rows_;  // in the order the boards finished
    size_t started_ = 0;
    Clock::time_point idleSince_;
};

int ProductionRun::run() {
    if (!wake_.open()) {
        environment_.output.message(std::string("cannot make the pipe the board sessions wake "
                                                "the run through: ") +
                                    std::strerror(errno));
        return EXIT_USAGE;
    }
    if (!hotplug_.open())
        logLine("hot-plug notifications unavailable (%s), finding boards by polling only",
                hotplug_.openError().c_str());
    environment_.output.waiting();
    idleSince_ = Clock::now();
    for (;;) {
        collectFinished();
        const bool interrupted = environment_.interrupted();
        // Nobody reads the events any more: no board is started, those under way run out.
        const bool outputFailed = environment_.output.outputFailed();
        if ((interrupted || outputFailed) && sessions_.empty())
            return finish({interrupted, false, options_.count, outputFailed});
        if (!interrupted && !outputFailed) {
            if (countReached() && sessions_.empty())
                return finish({false, false, options_.count});
            if (sessions_.empty() && Clock::now() >= timeoutDue())
                return finish({false, true, options_.count});
            if (!countReached())  // no look at the ports that could start nothing
                serveNewBoards();
        }
        waitForEvents(std::min(Clock::now() + SCAN_PERIOD, timeoutDue()));
    }
}

// The sessions that ended become rows; a board left in its bootloader keeps its port taken.
void ProductionRun::collectFinished() {
    std::vector<std::unique_ptr<PortSession>> ended;
    for (std::unique_ptr<PortSession>& session : sessions_) {
        if (session->done())
            ended.push_back(std::move(session));
    }
    if (ended.empty())
        return;
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), nullptr), sessions_.end());
    std::sort(ended.begin(), ended.end(),
              [](const auto& a, const auto& b) { return a->finishedAt() < b->finishedAt(); });
    const std::map<std::string, std::string> present = bootloadersByPort(environment_.devices);
    for (const std::unique_ptr<PortSession>& session : ended) {
        rows_.push_back({session->port(), session->board().modelName, session->result()});
        if (auto there = present.find(session->port()); there != present.end())
            servedAppearance_[session->port()] = there->second;
    }
    ended.clear();  // their threads, which have closed their boards, are joined here
    if (sessions_.empty())
        idleSince_ = Clock::now();
}

void ProductionRun::serveNewBoards() {
    const std::map<std::string, std::string> present = bootloadersByPort(environment_.devices);
    for (auto served = servedAppearance_.begin(); served != servedAppearance_.end();) {
        auto there = present.find(served->first);
        const bool stillThere = there != present.end() && there->second == served->second;
        served = stillThere ? std::next(served) : servedAppearance_.erase(served);
    }
    for (const auto& board : present) {
        if (countReached())
            return;
        const std::string& port = board.first;
        const bool busy = std::any_of(sessions_.begin(), sessions_.end(),
                                      [&port](const auto& s) { return s->port() == port; });
        if (!busy && servedAppearance_.count(port) == 0)
            startSession(port);
    }
}

void ProductionRun::startSession(const std::string& port) {
    logLine("production mode: a board in its bootloader on port %s", port.c_str());
    SessionSettings settings = sessionSettingsFor(options_, environment_);
    settings.timeoutSeconds = SESSION_FIND_SECONDS;
    settings.logPrefix = port + ": ";
    settings.port = port;
    settings.announceWaiting = false;
    const int wake = wake_.writable();
    sessions_.push_back(std::make_unique<PortSession>(
        port, std::move(settings), environment_.devices, environment_.output, environment_.mirror,
        [wake] { WakeSignal::raise(wake); }));
    ++started_;
}

// --timeout bounds the wait for the next board while none is being served.
Clock::time_point ProductionRun::timeoutDue() const {
    if (options_.timeoutSeconds < 0)
        return Clock::time_point::max();
    return idleSince_ + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(options_.timeoutSeconds));
}

void ProductionRun::waitForEvents(Clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    const int timeoutMs = left < 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
    // Once interrupted, the signal's pipe stays readable: only the sessions' ends matter then.
    const int interruptFd = environment_.interrupted() ? -1 : environment_.interruptFd;
    const int sources[3] = {wake_.source(), hotplug_.fd(), interruptFd};
    bool ready[3] = {};
    waitForSources(sources, ready, 3, timeoutMs);
    if (ready[0])
        wake_.drain();
    if (ready[1]) {
        platform::HotplugEvent event;
        while (hotplug_.nextEvent(&event)) {
        }
    }
}

// Every run ends with its summary: the table for people, the event for a JSON reader.
void writeSummary(const FlashOptions& options, FlashEnvironment& environment,
                  const std::vector<ProductionRow>& rows, int exitCode) {
    environment.output.writeOut(options.json ? jsonSummaryEvent(rows, exitCode) + "\n"
                                             : summaryTable(rows));
}

int ProductionRun::finish(const RunEnding& ending) {
    const int exitCode = productionExitCode(rows_, ending);
    writeSummary(options_, environment_, rows_, exitCode);
    return exitCode;
}

}  // namespace

int runProductionMode(const FlashOptions& options, FlashEnvironment& environment) {
    if (!filesUsable(options, environment)) {
        // The message has said it all to a person; a JSON reader waits for the end.
        if (options.json)
            writeSummary(options, environment, {}, EXIT_FILE);
        return EXIT_FILE;
    }
    ProductionRun run(options, environment);
    return run.run();
}

}  // namespace kolbix::flash
