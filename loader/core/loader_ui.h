#pragma once
// Everything the loader's logic asks of its window. The main window implements it over
// wxWidgets; headless tests implement it with a recorder, so the logic runs without a display.
#include <functional>
#include <string>

#include "loader/core/control_states.h"

namespace kolbix {

enum class LoaderTimer { Poll, Redraw, RebootTooSoon };

enum class MessageIcon { Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel };
enum class MessageAnswer { Ok, Cancel };

struct MessageBoxRequest {
    std::string title;
    std::string text;
    MessageIcon icon = MessageIcon::Information;
    MessageButtons buttons = MessageButtons::Ok;
    bool centreOnParent = false;
};

class LoaderUi {
  public:
    virtual ~LoaderUi() = default;

    // Field 0 of the status line.
    virtual void setStatusText(const std::string& text) = 0;
    // Puts embedded picture `number` into the status picture.
    virtual void showPictureNumber(int number) = 0;
    virtual void applyControlStates(const ControlStates& states) = 0;
    // Modal, parented by the main window; returns once the user has answered.
    virtual MessageAnswer showMessageBox(const MessageBoxRequest& request) = 0;
    // The modal "Open HEX File" dialog, starting at `dir` and `name`, for existing files only.
    // Returns false when the user cancels; else sets *chosenPath to the full path.
    virtual bool chooseHexFile(const std::string& dir, const std::string& name,
                               std::string* chosenPath) = 0;

    // The "Programming" dialog: shown non-modal, centred on the main window and raised.
    virtual void showProgress() = 0;
    virtual void hideProgress() = 0;
    virtual bool isProgressShown() const = 0;
    // Replaces the text line and repaints it at once, because the next step may block the
    // thread before the event loop would paint it.
    virtual void setProgressMessage(const std::string& text) = 0;
    virtual void setGaugeRange(int range) = 0;
    virtual void setGaugeValue(int value) = 0;
    virtual int gaugeValue() const = 0;

    virtual void startTimer(LoaderTimer timer, int milliseconds, bool oneShot) = 0;
    virtual void stopTimer(LoaderTimer timer) = 0;
    virtual bool isTimerRunning(LoaderTimer timer) const = 0;

    // Makes the event loop send the main window an idle event even when nothing else happens.
    virtual void wakeUpIdle() = 0;
    // Runs `call` from the event loop once the handler now running has returned; also from the
    // loop of a modal box that is open then.
    virtual void callAfter(std::function<void()> call) = 0;
    // Blocks the GUI thread; the operation's bounded waits use it.
    virtual void sleepMilliseconds(int milliseconds) = 0;
};

}  // namespace kolbix
