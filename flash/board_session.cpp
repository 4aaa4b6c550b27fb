#include "flash/board_session.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "base/log.h"
#include "board/board_catalogue.h"
#include "board/board_context.h"
#include "flash/console_wait.h"
#include "flash/exit_codes.h"
#include "loader/core/file_use.h"
#include "loader/core/operation.h"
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

// Each system's own rule of what is absolute ("/x" here, "C:\\x" or "\\\\server\\x" there); the
// names stay UTF-8 on both.
std::string absolutePath(const std::string& path) {
    const std::filesystem::path given = std::filesystem::u8path(path);
    if (given.is_absolute())
        return path;
    std::error_code failed;
    const std::filesystem::path whole = std::filesystem::absolute(given, failed);
    return failed ? path : whole.u8string();
}

Phase phaseOf(OperationStage stage) {
    switch (stage) {
        case OperationStage::Update:
            return Phase::Update;
        case OperationStage::Eeprom:
            return Phase::Eeprom;
        case OperationStage::Erase:
            return Phase::Erasing;
        case OperationStage::Flash:
            return Phase::Flash;
        default:
            return Phase::Reboot;
    }
}

// Whether a stage's progress is counted: the gauge counts blocks of the flash pass and
// attempts of the update's wait; in the other stages it only holds what the next starts from.
bool counted(Phase phase) {
    return phase == Phase::Flash || phase == Phase::Update;
}

FileProblem elfFileProblem(const ElfCheck& check) {
    FileProblem problem;
    problem.fault = FileFault::ElfUnusable;
    problem.elf = check.problem;
    problem.systemError = check.systemError;
    return problem;
}

}  // namespace

bool boardHeldElsewhere(const LoaderState& state) {
    return !state.hid.busyNode.empty();
}

BoardSession::BoardSession(SessionSettings settings, platform::Devices devices, FlashOutput& output,
                           LogMirror& mirror)
    : settings_(std::move(settings)), output_(output), mirror_(mirror), state_(store_, devices) {
    state_.outcomes = this;
    state_.refuseEmptyFile = true;
}

BoardSession::~BoardSession() {
    ScopedLogSink scope(*this);
    hotplug_.close();
    releaseOpenDevice(state_);
}

int BoardSession::run() {
    ScopedLogSink scope(*this);
    start_ = Clock::now();
    if (const std::optional<SessionEnding> refused = takeFiles())
        return finish(refused->exitCode, refused->error);
    if (settings_.onceFilesRead)
        settings_.onceFilesRead();
    if (settings_.timeoutSeconds >= 0) {
        waitDeadline_ = start_ + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(settings_.timeoutSeconds));
    }
    state_.autoMode = settings_.reboot;
    if (!hotplug_.open())
        kolbix::logLine("hot-plug notifications unavailable (%s), finding boards by polling only",
                        hotplug_.openError().c_str());
    ui_.startTimer(LoaderTimer::Poll, POLL_PERIOD_MS, false);
    queuePollStep(state_, ui_, PollTrigger::Timer);  // the first search at once
    for (;;) {
        if (settings_.interrupted() && !finishingPass())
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
        // Nobody reads the events any more; a pass under way runs out first. A write that a
        // signal cut short is the interruption's to report, at the top of the loop.
        if (waitingForBoard() && output_.outputFailed() && !settings_.interrupted())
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

// Whether the files can be used is said before any board is touched; whether they suit the
// board is for the checks of the operation to say, once there is one.
std::optional<SessionEnding> BoardSession::takeFiles() {
    ScopedLogSink scope(*this);
    const std::string elfPath = settings_.elfPath.empty() ? "" : absolutePath(settings_.elfPath);
    if (!useFile(state_, ui_, splitFilePath(absolutePath(settings_.hexPath)), RememberFile::Never,
                 elfPath)) {
        const FileProblem problem = problemOfRead(state_.file.readFailure);
        return SessionEnding{EXIT_FILE, "cannot read the firmware file " + settings_.hexPath +
                                            " (" + readProblemText(problem) + ")"};
    }
    if (!imageHasData(*state_.image, 0, IMAGE_SIZE - 1))
        return SessionEnding{EXIT_FILE, EMPTY_FILE_TEXT};
    // A named ELF file that cannot be used would silently leave the check and the EEPROM out.
    if (!state_.file.elfPath.empty()) {
        const ElfCheck check = checkElf(state_.file, *state_.image, state_.eeprom);
        if (check.problem != ElfProblem::None)
            return SessionEnding{EXIT_FILE, elfFileText(elfFileProblem(check), settings_.elfPath)};
    }
    return std::nullopt;
}

// What the handlers that just ran have changed: a box, a board, an operation begun or ended.
std::optional<int> BoardSession::afterHandlers() {
    noteBoardOnline();  // the board that an ending is about comes first
    if (std::optional<int> code = takeEnding())
        return code;
    sayMessageBoxes();
    if (!searched_ && !state_.openDevice && state_.onlineCount == 0 &&
        !state_.queuedPollStep.queued) {
        searched_ = true;
        if (settings_.announceWaiting)
            output_.waiting();
    }
    noteBoardHeldElsewhere();
    return std::nullopt;
}

// The boxes that end nothing (the permission hint) are said, and the wait goes on; those of
// an ending have been told as its outcome.
void BoardSession::sayMessageBoxes() {
    for (const MessageBoxRequest& box : ui_.takeMessageBoxes())
        output_.message(settings_.logPrefix + trimmedText(box.text, false));
}

std::optional<int> BoardSession::takeEnding() {
    if (!ending_)
        return std::nullopt;
    const OperationOutcome outcome = *ending_;
    ending_.reset();
    ui_.takeMessageBoxes();
    if (outcome.ending == OperationEnding::ProgrammedAndRebooted) {
        // Programmed; whether the new program starts shows in the next second.
        rebooted_ = true;
        return std::nullopt;
    }
    const SessionEnding ending = endingOf(outcome, fileNames());
    return finish(ending.exitCode, ending.error);
}

FileNames BoardSession::fileNames() const {
    return {state_.file.fileName, settings_.hexPath, settings_.elfPath};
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

void BoardSession::runIdleSteps() {
    const IdleSlice slice{IDLE_SLICE, EVENT_TEST_INTERVAL, [] { return Clock::now(); },
                          [this] { return settings_.interrupted(); }};
    ui_.setIdleWanted(onIdleSlice(state_, ui_, slice));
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
    const int sources[2] = {hotplug_.fd(), settings_.interruptFd};
    bool ready[2] = {};
    waitForSources(sources, ready, 2, timeoutMs);
    if (ready[0])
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

// Once the pass's last block is taken the board is programmed: the reboot command goes out
// (one bounded step) before an interruption ends the run, which then says so.
bool BoardSession::finishingPass() const {
    return state_.operationState == OpReboot ||
           (state_.operationState == OpProgram && phase_ == Phase::Flash && percent_ == 100);
}

bool BoardSession::waitingForBoard() const {
    return !operationBegun_ && state_.operationState == OpIdle;
}

int BoardSession::finish(int exitCode, const std::string& error) {
    result_.exitCode = exitCode;
    result_.error = error;
    // What the pass wrote is what the image held when it began; the file may have changed since.
    result_.bytes = bytesToWrite_ >= 0
                        ? bytesToWrite_
                        : imageBytesBelow(*state_.image, board_.codeSize > 0 ? board_.codeSize : 0);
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

// Each text says what becomes of the board.
int BoardSession::finishInterrupted() {
    if (rebooted_) {
        output_.message(settings_.logPrefix +
                        "interrupted before the start of the new program was seen");
        return finish(EXIT_PROGRAMMED, "");
    }
    switch (state_.operationState) {
        case OpIdle:
            return finish(EXIT_INTERRUPTED, "interrupted");
        case OpEepromWait:
            return finish(EXIT_INTERRUPTED,
                          "interrupted while the board runs its EEPROM writer: it comes back to "
                          "its bootloader with its EEPROM written and no program");
        case OpUpdateWait:
            return finish(EXIT_INTERRUPTED,
                          "interrupted while the board updates its bootloader: it comes back to "
                          "its bootloader with no program");
        default:
            return finish(EXIT_INTERRUPTED, "interrupted: the board is left in its bootloader");
    }
}

int BoardSession::finishNoBoard() {
    if (boardHeldElsewhere(state_))
        return finish(EXIT_BUSY, "the board is busy in another program");
    if (settings_.boardWasAsked)
        return finish(EXIT_REBOOT, "the running board did not enter its bootloader when asked");
    return finish(EXIT_NO_BOARD, "no board came within the timeout");
}

void BoardSession::operationBegan(OperationKind, int64_t bytes) {
    noteBoardOnline();
    operationBegun_ = true;
    bytesToWrite_ = bytes;
}

void BoardSession::stageBegan(OperationStage stage) {
    noteBoardOnline();
    phase_ = phaseOf(stage);
    output_.progress(board_.port, phase_, counted(phase_) ? percent_ : 0);
}

void BoardSession::progressed(int done, int total) {
    noteBoardOnline();
    percent_ = total > 0 ? static_cast<int>(int64_t{done} * 100 / total) : 0;
    if (counted(phase_))
        output_.progress(board_.port, phase_, percent_);
}

void BoardSession::operationEnded(const OperationOutcome& outcome) {
    ending_ = outcome;
}

void BoardSession::logLine(const std::string& line) {
    const std::string told = settings_.logPrefix + line;
    mirror_.write(told);
    if (settings_.verbose)
        output_.logLine(told);
}

}  // namespace kolbix::flash
