/*
 * Records what the loader asks of its window, as latest values, histories or both. Questions to
 * the user are recorded first and then answered from the front of a queue, so a cancelled dialog
 * leaves its record too. Deferred calls wait until runQueuedCalls.
 */
#include "loader/core/testing/recording_ui.h"

namespace kolbix {

void RecordingUi::setStatusText(const std::string& text) {
    statusText = text;
    statusHistory.push_back(text);
}

void RecordingUi::showPictureNumber(int number) {
    picture = number;
    pictureHistory.push_back(number);
}

void RecordingUi::applyControlStates(const ControlStates& states) {
    // The window leaves the mark alone when it is not updated; so does the record.
    bool checked = controls.autoChecked;
    // Saved because the assignment below overwrites the whole struct.
    int toolPicture = controls.autoToolPicture;
    controls = states;
    if (!states.autoMarkUpdated) {
        controls.autoChecked = checked;
        controls.autoToolPicture = toolPicture;
    }
    ++controlUpdates;
}

MessageAnswer RecordingUi::showMessageBox(const MessageBoxRequest& request) {
    messageBoxes.push_back(request);
    if (messageAnswers.empty())
        return MessageAnswer::Ok;
    MessageAnswer answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
}

bool RecordingUi::chooseHexFile(const std::string& dir, const std::string& name,
                                std::string* chosenPath) {
    fileDialogs.push_back({dir, name});
    if (fileDialogAnswers.empty())
        return false;
    std::string answer = fileDialogAnswers.front();
    fileDialogAnswers.pop_front();
    // A cancelled dialog leaves chosenPath untouched.
    if (answer.empty())
        return false;
    *chosenPath = answer;
    return true;
}

void RecordingUi::runQueuedCalls() {
    while (!queuedCalls.empty()) {
        // Taken off the queue before it runs, so a call that itself runs the queue is not run
        // twice. The loop ends only when calls stop queuing others.
        std::function<void()> call = std::move(queuedCalls.front());
        queuedCalls.pop_front();
        call();
    }
}

void RecordingUi::setProgressMessage(const std::string& text) {
    progressMessages.push_back(text);
}

void RecordingUi::startTimer(LoaderTimer timer, int milliseconds, bool oneShot) {
    // The first start creates the record; a restart replaces its settings while the count of
    // starts goes on.
    TimerRecord& record = timers[timer];
    record.running = true;
    record.milliseconds = milliseconds;
    record.oneShot = oneShot;
    ++record.starts;
}

void RecordingUi::stopTimer(LoaderTimer timer) {
    timers[timer].running = false;
}

bool RecordingUi::isTimerRunning(LoaderTimer timer) const {
    // Uses find because operator[] would insert a record, which a const method cannot do.
    auto found = timers.find(timer);
    return found != timers.end() && found->second.running;
}

}  // namespace kolbix
