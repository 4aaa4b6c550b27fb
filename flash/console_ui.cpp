#include "flash/console_ui.h"

#include <thread>

namespace kolbix::flash {

MessageAnswer ConsoleUi::showMessageBox(const MessageBoxRequest& request) {
    boxes_.push_back(request);
    // Where the window asks whether to go on, the console does not: nothing is written that
    // the user has not asked for.
    return request.buttons == MessageButtons::OkCancel ? MessageAnswer::Cancel : MessageAnswer::Ok;
}

void ConsoleUi::setGaugeRange(int range) {
    gaugeRange_ = range;
    if (gaugeValue_ > range)
        gaugeValue_ = range;
}

void ConsoleUi::setGaugeValue(int value) {
    gaugeValue_ = value < 0 ? 0 : (value > gaugeRange_ ? gaugeRange_ : value);
}

void ConsoleUi::startTimer(LoaderTimer which, int milliseconds, bool oneShot) {
    Timer& t = timer(which);
    t.running = true;
    t.oneShot = oneShot;
    t.period = std::chrono::milliseconds(milliseconds);
    t.due = Clock::now() + t.period;
}

void ConsoleUi::stopTimer(LoaderTimer which) {
    timer(which).running = false;
}

bool ConsoleUi::isTimerRunning(LoaderTimer which) const {
    const Timer& t = timer(which);
    // A one-shot timer whose time has passed has fired, even before the loop has noticed:
    // the too-soon rule asks exactly this.
    return t.running && !(t.oneShot && Clock::now() >= t.due);
}

void ConsoleUi::callAfter(std::function<void()> call) {
    calls_.push_back(std::move(call));
}

void ConsoleUi::sleepMilliseconds(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::vector<MessageBoxRequest> ConsoleUi::takeMessageBoxes() {
    std::vector<MessageBoxRequest> taken;
    taken.swap(boxes_);
    return taken;
}

bool ConsoleUi::runQueuedCalls() {
    if (calls_.empty())
        return false;
    std::deque<std::function<void()>> round;
    round.swap(calls_);
    for (std::function<void()>& call : round)
        call();
    return true;
}

ConsoleUi::Clock::time_point ConsoleUi::nextTimerDue() const {
    Clock::time_point next = Clock::time_point::max();
    for (const Timer& t : timers_) {
        if (t.running && t.due < next)
            next = t.due;
    }
    return next;
}

std::vector<LoaderTimer> ConsoleUi::takeDueTimers(Clock::time_point now) {
    std::vector<LoaderTimer> due;
    for (LoaderTimer which : {LoaderTimer::Poll, LoaderTimer::Redraw, LoaderTimer::RebootTooSoon}) {
        Timer& t = timer(which);
        if (!t.running || now < t.due)
            continue;
        due.push_back(which);
        if (t.oneShot) {
            t.running = false;
        } else {
            // Missed ticks are not made up for, as a GUI timer does not.
            while (t.due <= now)
                t.due += t.period;
        }
    }
    return due;
}

}  // namespace kolbix::flash
