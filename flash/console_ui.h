#pragma once
// The loader's logic as a console program sees it: LoaderUi with timers kept as deadlines and
// a queue of calls, both served by the board session's loop. There is no window: pictures and
// controls and the dialog's texts are dropped (the session learns what happens from the core's
// outcome channel), and a message box is recorded and answered at once (OK, or Cancel
// where it asks), since nobody sits before it.
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "loader/core/loader_ui.h"

namespace kolbix::flash {

class ConsoleUi : public LoaderUi {
  public:
    using Clock = std::chrono::steady_clock;

    void setStatusText(const std::string&) override {}
    void showPictureNumber(int) override {}
    void applyControlStates(const ControlStates&) override {}
    MessageAnswer showMessageBox(const MessageBoxRequest& request) override;
    bool chooseHexFile(const std::string&, const std::string&, std::string*) override {
        return false;
    }

    void showProgress() override { progressShown_ = true; }
    void hideProgress() override { progressShown_ = false; }
    bool isProgressShown() const override { return progressShown_; }
    void setProgressMessage(const std::string&) override {}
    void setGaugeRange(int range) override;
    void setGaugeValue(int value) override;
    int gaugeValue() const override { return gaugeValue_; }

    void startTimer(LoaderTimer timer, int milliseconds, bool oneShot) override;
    void stopTimer(LoaderTimer timer) override;
    bool isTimerRunning(LoaderTimer timer) const override;

    void wakeUpIdle() override { idleWanted_ = true; }
    void callAfter(std::function<void()> call) override;
    void sleepMilliseconds(int milliseconds) override;

    // --- for the session's loop ---
    // Message boxes opened since the last take, in order.
    std::vector<MessageBoxRequest> takeMessageBoxes();
    // Whether idle steps are wanted; the loop clears it when a step asks for no more.
    bool idleWanted() const { return idleWanted_; }
    void setIdleWanted(bool wanted) { idleWanted_ = wanted; }
    // Runs the calls queued before this call; those they queue wait for the next round.
    bool runQueuedCalls();
    bool hasQueuedCalls() const { return !calls_.empty(); }
    // The earliest deadline of a running timer, or Clock::time_point::max().
    Clock::time_point nextTimerDue() const;
    // The timers due at `now`, in the order of LoaderTimer; repeating ones are set again.
    std::vector<LoaderTimer> takeDueTimers(Clock::time_point now);

  private:
    struct Timer {
        bool running = false;
        bool oneShot = true;
        Clock::duration period{};
        Clock::time_point due{};
    };
    Timer& timer(LoaderTimer which) { return timers_[static_cast<size_t>(which)]; }
    const Timer& timer(LoaderTimer which) const { return timers_[static_cast<size_t>(which)]; }

    bool progressShown_ = false;
    int gaugeRange_ = 0;
    int gaugeValue_ = 0;
    std::array<Timer, 3> timers_{};
    bool idleWanted_ = false;
    std::deque<std::function<void()>> calls_;
    std::vector<MessageBoxRequest> boxes_;
};

}  // namespace kolbix::flash
