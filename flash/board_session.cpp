#include "flash/board_session.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/log.h"
#include "board/board_catalogue.h"
#include "board/board_context.h"
#include "flash/box_outcome.h"
#include "flash/exit_codes.h"
#include "loader/core/file_commands.h"
#include "loader/core/operation.h"
#include "loader/core/picture_kind.h"
#include "loader/core/picture_rules.h"
#include "loader/core/polling.h"
#include "platform/lock_holder.h"
#include "platform/usb_port.h"

namespace kolbix::flash {

namespace {

constexpr int POLL_PERIOD_MS = 250;
// Steps of a write pass run back to back this long between two looks at the loop, as in the
// window; an interruption waits at most this and the report under way.
constexpr std::chrono::milliseconds IDLE_SLICE{10};
constexpr std::chrono::milliseconds EVENT_TEST_INTERVAL{5};

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char here[PATH_MAX];
    if (!::getcwd(here, sizeof here))
        return path;
    return std::string(here) + "/" + path;
}

int64_t bytesForBoard(const FirmwareImage& image, int32_t codeSize) {
    int64_t bytes = 0;
    for (int32_t a = 0; a < codeSize && a < IMAGE_SIZE; ++a)
        bytes += image.present[a];
    return bytes;
}

// Why an operation ended with DownloadError, from the step it ended in.
std::string downloadErrorText(int lastState, bool boardGone) {
    switch (lastState) {
        case OpEepromWait:
            return "the board did not come back from writing its EEPROM";
        case OpUpdateStart:
            return "the board did not start its bootloader update";
        case OpUpdateWait:
            return "the board did not come back from its bootloader update";
        default:
            return boardGone ? "the board was lost in the middle of the pass"
                             : "the board did not take a block";
    }
}

}  // namespace

std::string regularFileProblem(const std::string& path) {
    if (path.empty())
        return "";
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    return ::access(path.c_str(), R_OK) != 0 ? std::strerror(errno) : "";
}

bool boardHeldElsewhere(const LoaderState& state) {
    return !state.hid.busyNode.empty();
}

BoardSession::BoardSession(SessionSettings settings, platform::Devices devices, FlashOutput& output,
                           LogMirror& mirror)
    : settings_(std::move(settings)),
      output_(output),
      mirror_(mirror),
      state_(store_, devices),
      ui_(*this) {}

BoardSession::~BoardSession() {
    ScopedLogSink scope(*this);
    hotplug_.close();
    releaseOpenDevice(state_);
}

int BoardSession::run() {
    ScopedLogSink scope(*this);
    start_ = Clock::now();
    if (const std::string problem = unusableFiles(); !problem.empty())
        return finish(EXIT_FILE, problem);
    if (settings_.onceFilesRead)
        settings_.onceFilesRead();
    if (settings_.timeoutSeconds >= 0) {
        waitDeadline_ = start_ + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(settings_.timeoutSeconds));
    }
    state_.autoMode = settings_.reboot;
    if (!hotplug_.open())
        kolbix::logLine("hot-plug notifications unavailable, finding boards by polling only");
    ui_.startTimer(LoaderTimer::Poll, POLL_PERIOD_MS, false);
    queuePollStep(state_, ui_, PollTrigger::Timer);  // the first search at once
    for (;;) {
        if (settings_.interrupted())
            return finishInterrupted();
        ui_.runQueuedCalls();
        if (std::optional<int> code = afterHandlers())
            return *code;
        if (ui_.idleWanted()) {
            runIdleSteps();
            if (std::optional<int> code = afterHandlers())
                return *code;
            waitForEvents(Clock::now());  // a look at the descriptors between slices
            continue;
        }
        if (ui_.hasQueuedCalls())
            continue;
        if (waitingForBoard() && Clock::now() >= waitDeadline_)
            return finishNoBoard();
        // Nobody reads the events any more; a pass under way runs out first.
        if (waitingForBoard() && output_.outputFailed())
            return finish(EXIT_OUTPUT,
                          "standard output could not be written: stopped before a "
                          "board was written");
        if (waitingForBoard() && settings_.whileWaiting)
            settings_.whileWaiting();
        if (rebooted_ && !ui_.isTimerRunning(LoaderTimer::RebootTooSoon))
            return finish(EXIT_PROGRAMMED, "");
        waitForEvents(waitingForBoard() ? waitDeadline_ : Clock::time_point::max());
    }
}

// Why the files cannot be used, before any board is touched; empty when they can. Whether
// they suit the board is for the checks of the operation to say, once there is one.
std::string BoardSession::unusableFiles() {
    if (!loadFile())
        return "cannot read the firmware file " + settings_.hexPath + " (" + fileProblem() + ")";
    // A named ELF file that is not there would silently leave the check and the EEPROM out.
    if (const std::string problem = regularFileProblem(state_.file.elfPath); !problem.empty())
        return "cannot read the ELF file " + settings_.elfPath + " (" + problem + ")";
    return "";
}

// The HEX reader's own word when it had one (a parse error and its line), else the system's.
std::string BoardSession::fileProblem() const {
    if (!lastFileError_.empty())
        return lastFileError_;
    const std::string problem = regularFileProblem(state_.file.fileDir + state_.file.fileName);
    return problem.empty() ? "not readable" : problem;
}

bool BoardSession::loadFile() {
    const SplitPath split = splitFilePath(absolutePath(settings_.hexPath));
    state_.file.fileDir = split.dir;
    state_.file.fileName = split.name;
    state_.file.elfPath = settings_.elfPath.empty() ? "" : absolutePath(settings_.elfPath);
    refreshFileStatus(state_, ui_);
    return state_.file.fileReadable;
}

// What the handlers that just ran have changed: a box, a board, an operation begun or ended.
std::optional<int> BoardSession::afterHandlers() {
    if (std::optional<int> code = takeMessageBoxes())
        return code;
    noteBoardOnline();
    if (!searched_ && !state_.openDevice && state_.onlineCount == 0 &&
        !state_.queuedPollStep.queued) {
        searched_ = true;
        if (settings_.announceWaiting)
            output_.waiting();
    }
    noteBoardHeldElsewhere();
    return noteOperation();
}

std::optional<int> BoardSession::takeMessageBoxes() {
    for (const MessageBoxRequest& box : ui_.takeMessageBoxes()) {
        const BoxOutcome outcome = outcomeOfBox(box);
        if (outcome.endsRun) {
            noteBoardOnline();  // the board that the box is about comes first
            // A box's text laid out for a dialog is said whole; the result has it on one line.
            if (outcome.message.find('\n') != std::string::npos)
                output_.message(settings_.logPrefix + outcome.message);
            return finish(outcome.exitCode, oneLine(outcome.message));
        }
        output_.message(settings_.logPrefix + outcome.message);
    }
    return std::nullopt;
}

// Without a word the user would only see the run hang until its timeout.
void BoardSession::noteBoardHeldElsewhere() {
    if (busyAnnounced_ || !waitingForBoard() || !boardHeldElsewhere(state_))
        return;
    busyAnnounced_ = true;
    output_.busy(busyBoardPort(), platform::flockHolderOf(state_.hid.busyNode));
}

std::string BoardSession::busyBoardPort() const {
    const std::string port = platform::usbPortOfHidraw(state_.hid.busyNode);
    return port.empty() ? state_.hid.busyNode : port;
}

// A board that came online is reported once; without automatic mode the command starts its
// program operation itself, as the Program command would.
void BoardSession::noteBoardOnline() {
    if (!state_.openDevice || state_.onlineCount == reportedOnline_)
        return;
    reportedOnline_ = state_.onlineCount;
    searched_ = true;
    // One link resolved, not a new search: this runs before the first report.
    const std::string port = platform::usbPortOfHidraw(state_.openDevice->nodePath);
    board_.port = port.empty() ? "?" : port;
    board_.codeSize = currentCodeSize(state_.board);
    board_.modelName = boardName(board_.codeSize);
    board_.version = hidVersion(state_.openDevice);
    boardSince_ = Clock::now();
    output_.board(board_);
    if (!settings_.reboot && state_.operationState == OpIdle && !operationBegun_)
        beginOperation(state_, ui_, OpProgram);
}

std::optional<int> BoardSession::noteOperation() {
    if (state_.operationState != OpIdle) {
        operationBegun_ = true;
        lastOperationState_ = state_.operationState;
        return std::nullopt;
    }
    if (!operationBegun_ || rebooted_)
        return std::nullopt;
    return operationEnded();
}

// The operation has ended: its result picture says how.
std::optional<int> BoardSession::operationEnded() {
    const int kind = ui_.pictureNumber() - firstPictureOfSet(board_.codeSize) + BoardReady;
    switch (kind) {
        case DownloadComplete:
            return finish(EXIT_PROGRAMMED, "");
        case RebootOk:
            // Programmed; whether the new program starts shows in the next second.
            rebooted_ = true;
            return std::nullopt;
        case RebootFailed:
            return finish(EXIT_REBOOT, lastOperationState_ == OpEepromReboot
                                           ? "the board did not reboot into its EEPROM writer"
                                           : "the board did not leave its bootloader after the "
                                             "reboot command");
        default:
            return finish(EXIT_WRITE, downloadErrorText(lastOperationState_, !state_.openDevice));
    }
}

void BoardSession::runIdleSteps() {
    if (state_.operationState == OpReboot && phase_ != Phase::Reboot) {
        phase_ = Phase::Reboot;
        output_.progress(board_.port, phase_, 0);
    }
    const IdleSlice slice{IDLE_SLICE, EVENT_TEST_INTERVAL, [] { return Clock::now(); },
                          [this] { return settings_.interrupted(); }};
    ui_.setIdleWanted(onIdleSlice(state_, ui_, slice));
    if (state_.operationState != OpIdle)
        lastOperationState_ = state_.operationState;
}

// Sleeps until a timer is due, `until` has come, a device arrived or the run is interrupted.
void BoardSession::waitForEvents(Clock::time_point until) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point due = std::min(until, ui_.nextTimerDue());
    int timeoutMs = -1;
    if (due != Clock::time_point::max()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        timeoutMs = left < 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    pollfd fds[2] = {{hotplug_.fd(), POLLIN, 0}, {settings_.interruptFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR)))
        drainHotplug();
    fireDueTimers();
}

// Takes every waiting event and asks for one step however many devices arrived together.
void BoardSession::drainHotplug() {
    bool arrived = false;
    platform::HotplugEvent event;
    while (hotplug_.nextEvent(&event))
        arrived = arrived || event.added;
    if (!arrived)
        return;
    kolbix::logLine("hot-plug: HID device arrived");
    queuePollStep(state_, ui_, PollTrigger::HotplugArrival);
}

void BoardSession::fireDueTimers() {
    for (LoaderTimer timer : ui_.takeDueTimers(Clock::now())) {
        if (timer == LoaderTimer::Poll)
            queuePollStep(state_, ui_, PollTrigger::Timer);
        else if (timer == LoaderTimer::Redraw)
            onRedrawTimer(state_, ui_);
    }
}

bool BoardSession::waitingForBoard() const {
    return !operationBegun_ && state_.operationState == OpIdle;
}

int BoardSession::finish(int exitCode, const std::string& error) {
    result_.exitCode = exitCode;
    result_.error = error;
    result_.bytes = bytesForBoard(*state_.image, board_.codeSize > 0 ? board_.codeSize : 0);
    if (reportedOnline_ > 0)
        result_.seconds = std::chrono::duration<double>(Clock::now() - boardSince_).count();
    // Before a board came, the port it was wanted on names the run, when one was given, or
    // the port of the board another program kept.
    std::string port = board_.port.empty() ? settings_.port : board_.port;
    if (port.empty() && exitCode == EXIT_BUSY)
        port = busyBoardPort();
    output_.result(port.empty() ? "-" : port, result_);
    return exitCode;
}

int BoardSession::finishInterrupted() {
    if (state_.operationState != OpIdle)
        return finish(EXIT_INTERRUPTED, "interrupted: the board is left in its bootloader");
    return finish(EXIT_INTERRUPTED, "interrupted");
}

int BoardSession::finishNoBoard() {
    if (boardHeldElsewhere(state_))
        return finish(EXIT_BUSY, "the board is busy in another program");
    if (settings_.boardWasAsked)
        return finish(EXIT_REBOOT, "the running board did not enter its bootloader when asked");
    return finish(EXIT_NO_BOARD, "no board came within the timeout");
}

void BoardSession::progressMessage(const std::string& text) {
    noteBoardOnline();
    if (text == "Erasing...")
        phase_ = Phase::Erasing;
    else if (text == "EEPROM")
        phase_ = Phase::Eeprom;
    else if (text == "Bootloader Update")
        phase_ = Phase::Update;
    else if (text == "Programming")
        phase_ = Phase::Flash;
    else
        return;
    const bool counted = phase_ == Phase::Flash || phase_ == Phase::Update;
    output_.progress(board_.port, phase_, counted ? gaugePercent_ : 0);
}

void BoardSession::gaugeMoved(int value, int range) {
    noteBoardOnline();
    const int percent = range > 0 ? static_cast<int>(int64_t{value} * 100 / range) : 0;
    gaugePercent_ = percent;
    // The gauge counts blocks of the flash pass and attempts of the update's wait; in the other
    // stages it only holds what the next one starts from.
    if (phase_ == Phase::Flash || phase_ == Phase::Update)
        output_.progress(board_.port, phase_, percent);
}

void BoardSession::logLine(const std::string& line) {
    if (line.rfind("ihex: ", 0) == 0)
        lastFileError_ = line.substr(6);
    const std::string told = settings_.logPrefix + line;
    mirror_.write(told);
    if (settings_.verbose)
        output_.logLine(told);
}

}  // namespace kolbix::flash
