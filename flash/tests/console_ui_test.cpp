#include "flash/console_ui.h"

#include <gtest/gtest.h>

#include <thread>

namespace kolbix::flash {
namespace {

using Clock = ConsoleUi::Clock;

TEST(ConsoleUiTest, OneShotTimerFiresOnceAndStopsRunningWhenDue) {
    ConsoleUi ui;
    ui.startTimer(LoaderTimer::RebootTooSoon, 1000, true);
    const Clock::time_point due = ui.nextTimerDue();
    EXPECT_TRUE(ui.isTimerRunning(LoaderTimer::RebootTooSoon));
    EXPECT_TRUE(ui.takeDueTimers(due - std::chrono::milliseconds(1)).empty());
    EXPECT_EQ(ui.takeDueTimers(due), std::vector<LoaderTimer>{LoaderTimer::RebootTooSoon});
    EXPECT_FALSE(ui.isTimerRunning(LoaderTimer::RebootTooSoon));
    EXPECT_TRUE(ui.takeDueTimers(due + std::chrono::hours(1)).empty());
    EXPECT_EQ(ui.nextTimerDue(), Clock::time_point::max());
}

// The too-soon rule asks whether the second after a reboot is over; the answer must not wait
// for the loop to have noticed the timer.
TEST(ConsoleUiTest, OneShotTimerPastItsTimeIsNotRunning) {
    ConsoleUi ui;
    ui.startTimer(LoaderTimer::RebootTooSoon, 1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(ui.isTimerRunning(LoaderTimer::RebootTooSoon));
}

TEST(ConsoleUiTest, RepeatingTimerSkipsMissedTicks) {
    ConsoleUi ui;
    ui.startTimer(LoaderTimer::Poll, 250, false);
    const Clock::time_point first = ui.nextTimerDue();
    EXPECT_EQ(ui.takeDueTimers(first + std::chrono::milliseconds(600)),
              std::vector<LoaderTimer>{LoaderTimer::Poll});
    EXPECT_EQ(ui.nextTimerDue(), first + std::chrono::milliseconds(750));
    EXPECT_TRUE(ui.isTimerRunning(LoaderTimer::Poll));
    ui.stopTimer(LoaderTimer::Poll);
    EXPECT_FALSE(ui.isTimerRunning(LoaderTimer::Poll));
    EXPECT_EQ(ui.nextTimerDue(), Clock::time_point::max());
}

TEST(ConsoleUiTest, CallsQueuedByACallWaitForTheNextRound) {
    ConsoleUi ui;
    std::vector<int> ran;
    ui.callAfter([&] {
        ran.push_back(1);
        ui.callAfter([&] { ran.push_back(3); });
    });
    ui.callAfter([&] { ran.push_back(2); });
    EXPECT_TRUE(ui.runQueuedCalls());
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(ui.hasQueuedCalls());
    EXPECT_TRUE(ui.runQueuedCalls());
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(ui.runQueuedCalls());
}

TEST(ConsoleUiTest, BoxesAreRecordedAndQuestionsRefused) {
    ConsoleUi ui;
    MessageBoxRequest warning{"Auto Mode Disabled", "text", MessageIcon::Warning,
                              MessageButtons::Ok, false};
    MessageBoxRequest question{"File Too Large", "go on?", MessageIcon::Question,
                               MessageButtons::OkCancel, false};
    EXPECT_EQ(ui.showMessageBox(warning), MessageAnswer::Ok);
    EXPECT_EQ(ui.showMessageBox(question), MessageAnswer::Cancel);
    const std::vector<MessageBoxRequest> boxes = ui.takeMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "Auto Mode Disabled");
    EXPECT_EQ(boxes[1].title, "File Too Large");
    EXPECT_TRUE(ui.takeMessageBoxes().empty());
}

TEST(ConsoleUiTest, GaugeStaysInItsRange) {
    ConsoleUi ui;
    ui.setGaugeRange(80);
    ui.setGaugeValue(120);
    EXPECT_EQ(ui.gaugeValue(), 80);
    ui.setGaugeRange(10);
    EXPECT_EQ(ui.gaugeValue(), 10);
    ui.setGaugeValue(3);
    EXPECT_EQ(ui.gaugeValue(), 3);
    ui.setGaugeValue(-1);
    EXPECT_EQ(ui.gaugeValue(), 0);
}

}  // namespace
}  // namespace kolbix::flash
