#pragma once
// The main window: owns the loader state for the whole run, builds the window parts and binds
// every event to the loader's logic, which talks back through the LoaderUi it implements.
#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "loader/app/picture_loader.h"
#include "loader/core/loader_state.h"
#include "loader/core/loader_ui.h"

class wxDialog;
class wxSocketEvent;
class wxSocketServer;
class wxStaticBitmap;

namespace kolbix {

class CloseSignals;
class HotplugSource;
class LoaderLogWindow;
class ProgressGauge;
class RemoteServer;

class MyFrame : public wxFrame, public LoaderUi {
  public:
    MyFrame(std::unique_ptr<LoaderState> state, const wxPoint& position);
    ~MyFrame() override;

    bool onFilesDropped(const std::vector<std::string>& paths);

    LoaderState& state() { return *state_; }
    wxDialog* progressDialog() { return progressDialog_; }
    LoaderLogWindow* logWindow() { return logWindow_; }
    const PictureCache& pictures() const { return pictures_; }

    // LoaderUi
    void setStatusText(const std::string& text) override;
    void showPictureNumber(int number) override;
    void applyControlStates(const ControlStates& states) override;
    MessageAnswer showMessageBox(const MessageBoxRequest& request) override;
    bool chooseHexFile(const std::string& dir, const std::string& name,
                       std::string* chosenPath) override;
    void showProgress() override;
    void hideProgress() override;
    bool isProgressShown() const override;
    void setProgressMessage(const std::string& text) override;
    void setGaugeRange(int range) override;
    void setGaugeValue(int value) override;
    int gaugeValue() const override;
    void startTimer(LoaderTimer timer, int milliseconds, bool oneShot) override;
    void stopTimer(LoaderTimer timer) override;
    bool isTimerRunning(LoaderTimer timer) const override;
    void wakeUpIdle() override;
    void callAfter(std::function<void()> call) override;
    void sleepMilliseconds(int milliseconds) override;

  protected:
    // Menu and tool help would overwrite the file line in the status line; it never shows.
    void DoGiveHelp(const wxString& text, bool show) override;

  private:
    void createLogWindow();
    void createStatusPicture();
    void createProgressDialog();
    void showPendingProgress();
    void startHotplugSource();
    void startRemoteControl();

    void onClientEvent(wxSocketEvent& event);
    void onServerEvent(wxSocketEvent& event);
    void onOpen(wxCommandEvent& event);
    void onProgram(wxCommandEvent& event);
    void onReboot(wxCommandEvent& event);
    void onAuto(wxCommandEvent& event);
    void onVerbose(wxCommandEvent& event);
    void onAbout(wxCommandEvent& event);
    void onQuit(wxCommandEvent& event);
    void onPollTimerEvent(wxTimerEvent& event);
    void onRedrawTimerEvent(wxTimerEvent& event);
    void onIdleEvent(wxIdleEvent& event);
    void onCloseEvent(wxCloseEvent& event);

    wxTimer& timerFor(LoaderTimer timer);
    const wxTimer& timerFor(LoaderTimer timer) const;

    std::unique_ptr<LoaderState> state_;
    LoaderLogWindow* logWindow_ = nullptr;
    bool logWindowNotShownYet_ = true;
    PictureCache pictures_;
    wxStaticBitmap* statusPicture_ = nullptr;
    int autoToolPicture_ = -1;  // the picture the Automatic Mode tool shows, once set here
    wxDialog* progressDialog_ = nullptr;
    std::unique_ptr<ProgressGauge> gauge_;
    std::string progressText_;          // what the progress dialog's text line shows
    bool progressShowPending_ = false;  // shown after the next round of steps
    std::unique_ptr<RemoteServer> remoteServer_;
    wxTimer pollTimer_;
    wxTimer redrawTimer_;
    wxTimer rebootTooSoonTimer_;
    std::unique_ptr<HotplugSource> hotplug_;
    std::unique_ptr<CloseSignals> closeSignals_;  // the same road as Quit
    bool closing_ = false;  // the board is released: queued calls may no longer run

    wxDECLARE_EVENT_TABLE();
};

}  // namespace kolbix
