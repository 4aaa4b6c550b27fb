#pragma once
// A LoaderUi without a window: records what the logic asked for, answers message boxes and the
// file dialog from queues the test fills, and keeps timers as flags the test expires by hand.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "loader/core/loader_ui.h"

namespace kolbix {

class RecordingUi : public LoaderUi {
  public:
    void setStatusText(const std::string& text) override;
    void showPictureNumber(int number) override;
    void applyControlStates(const ControlStates& states) override;
    MessageAnswer showMessageBox(const MessageBoxRequest& request) override;
    bool chooseHexFile(const std::string& dir, const std::string& name,
                       std::string* chosenPath) override;
    void showProgress() override { progressShown = true; }
    void hideProgress() override { progressShown = false; }
    bool isProgressShown() const override { return progressShown; }
    void setProgressMessage(const std::string& text) override;
    void setGaugeRange(int range) override { gaugeRange = range; }
    void setGaugeValue(int value) override { gauge = value; }
    int gaugeValue() const override { return gauge; }
    void startTimer(LoaderTimer timer, int milliseconds, bool oneShot) override;
    void stopTimer(LoaderTimer timer) override;
    bool isTimerRunning(LoaderTimer timer) const override;
    void wakeUpIdle() override { ++idleWakeUps; }
    void callAfter(std::function<void()> call) override { queuedCalls.push_back(std::move(call)); }
    void sleepMilliseconds(int milliseconds) override { sleptMilliseconds += milliseconds; }

    // Runs the queued calls in order, those they queue included, as the event loop does once
    // the handler that queued them has returned.
    void runQueuedCalls();

    struct TimerRecord {
        bool running = false;
        int milliseconds = 0;
        bool oneShot = false;
        int starts = 0;
    };
    struct FileDialogRecord {
        std::string dir;
        std::string name;
    };

    // Filled by the test: answers given in order; an empty queue answers Ok / cancels.
    std::deque<MessageAnswer> messageAnswers;
    std::deque<std::string> fileDialogAnswers;  // "" cancels

    std::string statusText;
    std::vector<std::string> statusHistory;
    int picture = -1;
    std::vector<int> pictureHistory;
    ControlStates controls;
    int controlUpdates = 0;
    std::vector<MessageBoxRequest> messageBoxes;
    std::vector<FileDialogRecord> fileDialogs;
    bool progressShown = false;
    std::vector<std::string> progressMessages;
    int gaugeRange = 0;
    int gauge = 0;
    std::map<LoaderTimer, TimerRecord> timers;
    int idleWakeUps = 0;
    std::deque<std::function<void()>> queuedCalls;
    int sleptMilliseconds = 0;
};

}  // namespace kolbix
