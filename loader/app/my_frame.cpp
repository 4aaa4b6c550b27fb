#include "loader/app/my_frame.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/socket.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <chrono>

#include "base/log.h"
#include "base/version.h"
#include "client/remote_ports.h"
#include "loader/app/close_signals.h"
#include "loader/app/control_builders.h"
#include "loader/app/file_drop_target.h"
#include "loader/app/hotplug_source.h"
#include "loader/app/loader_log.h"
#include "loader/app/picture_loader.h"
#include "loader/app/progress_gauge.h"
#include "loader/app/remote_server.h"
#include "loader/app/wx_text.h"
#include "loader/core/commands.h"
#include "loader/core/control_rules.h"
#include "loader/core/file_commands.h"
#include "loader/core/identifiers.h"
#include "loader/core/loader_texts.h"
#include "loader/core/operation.h"
#include "loader/core/picture_kind.h"
#include "loader/core/picture_rules.h"
#include "loader/core/polling.h"
#include "loader/core/remembered_settings.h"
#include "loader/core/window_placement.h"

namespace kolbix {

namespace {
constexpr long FRAME_STYLE =
    wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN;
constexpr int PICTURE_WIDTH = 180;
constexpr int PICTURE_HEIGHT = 106;
// Steps of a write pass run back to back for this long before the event loop gets its turn,
// and an event that arrives meanwhile waits at most the test interval (and the report under
// way): the window, its gauge and the remote control never seem to stall. Each turn of the
// loop and each test cost a round of system calls (in the test VM about 2 ms and 0.5 ms), so
// both come rarely enough to leave the reports most of the time.
constexpr std::chrono::milliseconds IDLE_SLICE{30};
constexpr std::chrono::milliseconds EVENT_TEST_INTERVAL{10};

bool guiEventsPending() {
    return wxTheApp && (wxTheApp->HasPendingEvents() || wxTheApp->Pending());
}
}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
    EVT_SOCKET(ID_CLIENT, MyFrame::onClientEvent)
    EVT_SOCKET(ID_SERVER, MyFrame::onServerEvent)
    EVT_MENU(ID_OPEN, MyFrame::onOpen)
    EVT_MENU(ID_PROGRAM, MyFrame::onProgram)
    EVT_MENU(ID_REBOOT, MyFrame::onReboot)
    EVT_MENU(ID_AUTO, MyFrame::onAuto)
    EVT_MENU(ID_VERBOSE, MyFrame::onVerbose)
    EVT_MENU(wxID_ABOUT, MyFrame::onAbout)
    EVT_MENU(wxID_EXIT, MyFrame::onQuit)
    EVT_TIMER(ID_POLL_TIMER, MyFrame::onPollTimerEvent)
    EVT_TIMER(ID_REDRAW_TIMER, MyFrame::onRedrawTimerEvent)
    EVT_IDLE(MyFrame::onIdleEvent)
    EVT_CLOSE(MyFrame::onCloseEvent)
wxEND_EVENT_TABLE()
    // clang-format on

    MyFrame::MyFrame(std::unique_ptr<LoaderState> state, const wxPoint& position)
    : wxFrame(nullptr, wxID_ANY, LOADER_TITLE, position, wxDefaultSize, FRAME_STYLE, "frame"),
      state_(std::move(state)) {
    createLogWindow();
    logLine("Kolbix Loader " KOLBIX_VERSION ", begin program");
    SetMenuBar(buildMenuBar());
    wxToolBar* toolBar = CreateToolBar(wxTB_HORIZONTAL | wxNO_BORDER, wxID_ANY, "toolbar");
    toolBar->SetToolBitmapSize(wxSize(24, 24));
    fillToolBar(toolBar);
    CreateStatusBar(1, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");
    createStatusPicture();
    pollTimer_.SetOwner(this, ID_POLL_TIMER);
    SetExtraStyle(wxWS_EX_PROCESS_IDLE);
    SetDropTarget(new MyFileDropTarget(this));
    statusPicture_->SetDropTarget(new MyFileDropTarget(this));
    redrawTimer_.SetOwner(this, ID_REDRAW_TIMER);
    rebootTooSoonTimer_.SetOwner(this, wxWindow::NewControlId());
    createProgressDialog();
    refreshFileStatus(*state_, *this);
    pollTimer_.Start(250, wxTIMER_CONTINUOUS);
    startHotplugSource();
    startRemoteControl();
    closeSignals_ = std::make_unique<CloseSignals>(*this, [this] { Close(true); });
    closeSignals_->start();
    logLine("initialized, showing main window");
}

MyFrame::~MyFrame() {
    wxPoint position = GetScreenPosition();
    saveWindowPosition(state_->settings, WindowPosition{position.x, position.y});
    remoteServer_.reset();
}

void MyFrame::createLogWindow() {
    logWindow_ = new LoaderLogWindow(this, LogMirror::open(std::getenv("KOLBIX_LOG")));
    wxLog::SetActiveTarget(logWindow_);
    bindLog([window = logWindow_](const std::string& line) { window->logOwnLine(line); });
}

void MyFrame::createStatusPicture() {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    statusPicture_ = new wxStaticBitmap(panel, wxID_ANY, pictures_.picture(NoBoard),
                                        wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    // The picture area keeps its size even when a picture cannot be decoded.
    statusPicture_->SetMinSize(wxSize(PICTURE_WIDTH, PICTURE_HEIGHT));
    auto* panelSizer = new wxBoxSizer(wxVERTICAL);
    panelSizer->Add(statusPicture_, 0, 0, 0);
    panel->SetSizer(panelSizer);
    panelSizer->SetSizeHints(panel);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(panel, 1, wxEXPAND, 0);
    SetSizer(frameSizer);
    frameSizer->SetSizeHints(this);
}

void MyFrame::createProgressDialog() {
    progressDialog_ = new wxDialog(this, wxID_ANY, "Programming", wxDefaultPosition, wxDefaultSize,
                                   wxDEFAULT_DIALOG_STYLE, "dialog");
    fillProgressDialog(progressDialog_, true, true);
    // Laid out now, so its first showing is already right. Not by showing it and hiding it
    // at once: GTK defers the showing of a new window, and the dialog then counts as shown
    // (IsShown) although it is not on the screen.
    progressDialog_->Layout();
    gauge_ = std::make_unique<ProgressGauge>(
        wxStaticCast(progressDialog_->FindWindow(ID_PROGRESS_GAUGE), wxGauge));
    if (auto* line = wxDynamicCast(progressDialog_->FindWindow(ID_PROGRESS_TEXT), wxStaticText))
        progressText_ = line->GetLabel().utf8_string();
}

// Besides the poll timer: a board entering its bootloader is looked for the moment it arrives.
void MyFrame::startHotplugSource() {
    hotplug_ = std::make_unique<HotplugSource>(
        [this] { queuePollStep(*state_, *this, PollTrigger::HotplugArrival); });
    hotplug_->start();
}

void MyFrame::startRemoteControl() {
    remoteServer_ = std::make_unique<RemoteServer>(
        *state_, *this, *this, std::vector<uint16_t>(REMOTE_PORTS.begin(), REMOTE_PORTS.end()));
    remoteServer_->startRemoteControl();
}

void MyFrame::onClientEvent(wxSocketEvent& event) {
    if (remoteServer_)
        remoteServer_->onClientEvent(event);
}

void MyFrame::onServerEvent(wxSocketEvent& event) {
    if (remoteServer_)
        remoteServer_->onServerEvent(event);
}

void MyFrame::onOpen(wxCommandEvent&) {
    onOpenCommand(*state_, *this);
}

void MyFrame::onProgram(wxCommandEvent&) {
    onProgramCommand(*state_, *this);
}

void MyFrame::onReboot(wxCommandEvent&) {
    onRebootCommand(*state_, *this);
}

void MyFrame::onAuto(wxCommandEvent&) {
    toggleAutoMode(*state_, *this);
}

void MyFrame::onVerbose(wxCommandEvent&) {
    logLine("Verbose Info event");
    wxFrame* logFrame = logWindow_->GetFrame();
    if (!logFrame)
        return;
    if (logWindowNotShownYet_) {
        wxPoint here = GetScreenPosition();
        WindowPosition first = firstLogWindowPosition({here.x, here.y}, GetSize().GetHeight());
        logFrame->Move(first.x, first.y);
        logWindowNotShownYet_ = false;
    }
    logWindow_->flushPending();
    logWindow_->Show();
}

void MyFrame::onAbout(wxCommandEvent&) {
    onAboutCommand(*this);
}

void MyFrame::onQuit(wxCommandEvent&) {
    Close(true);
}

void MyFrame::onPollTimerEvent(wxTimerEvent&) {
    queuePollStep(*state_, *this, PollTrigger::Timer);
}

void MyFrame::onRedrawTimerEvent(wxTimerEvent&) {
    onRedrawTimer(*state_, *this);
}

void MyFrame::onIdleEvent(wxIdleEvent& event) {
    const IdleSlice slice{IDLE_SLICE, EVENT_TEST_INTERVAL,
                          [] { return std::chrono::steady_clock::now(); }, guiEventsPending};
    const bool more = onIdleSlice(*state_, *this, slice);
    showPendingProgress();
    if (more) {
        event.RequestMore();
        return;
    }
    // The end of an operation, or the end of a round of events while idle: whoever watches
    // the log's copy sees the lines now rather than when its timer comes round.
    logWindow_->flushMirror();
}

void MyFrame::onCloseEvent(wxCloseEvent&) {
    closing_ = true;
    hotplug_.reset();  // no board may be opened again once it has been released
    releaseOpenDevice(*state_);
    statusPicture_->SetDropTarget(nullptr);
    SetDropTarget(nullptr);
    if (remoteServer_)
        remoteServer_->close();
    for (wxTimer* timer : {&pollTimer_, &redrawTimer_, &rebootTooSoonTimer_}) {
        if (timer->IsRunning())
            timer->Stop();
    }
    logWindow_->flushPending();
    if (wxFrame* logFrame = logWindow_->GetFrame())
        logFrame->Close();
    Destroy();
}

bool MyFrame::onFilesDropped(const std::vector<std::string>& paths) {
    return dropFiles(*state_, *this, paths);
}

void MyFrame::DoGiveHelp(const wxString&, bool) {}

void MyFrame::setStatusText(const std::string& text) {
    SetStatusText(toWx(text), 0);
}

void MyFrame::showPictureNumber(int number) {
    statusPicture_->SetBitmap(pictures_.picture(number));
}

void MyFrame::applyControlStates(const ControlStates& states) {
    wxMenuBar* menuBar = GetMenuBar();
    wxToolBar* toolBar = GetToolBar();
    const std::pair<int, bool> switched[] = {{ID_OPEN, states.openEnabled},
                                             {ID_PROGRAM, states.programEnabled},
                                             {ID_REBOOT, states.rebootEnabled},
                                             {ID_AUTO, states.autoEnabled}};
    for (const auto& [id, enabled] : switched) {
        menuBar->Enable(id, enabled);
        toolBar->EnableTool(id, enabled);
    }
    if (!states.autoMarkUpdated)
        return;
    menuBar->Check(ID_AUTO, states.autoChecked);
    // A new picture on a tool costs X round trips; most updates leave it as it is.
    if (states.autoToolPicture != autoToolPicture_) {
        autoToolPicture_ = states.autoToolPicture;
        toolBar->SetToolNormalBitmap(ID_AUTO, pictures_.picture(autoToolPicture_));
    }
}

MessageAnswer MyFrame::showMessageBox(const MessageBoxRequest& request) {
    long style = request.buttons == MessageButtons::OkCancel ? wxOK | wxCANCEL : wxOK;
    switch (request.icon) {
        case MessageIcon::Information:
            style |= wxICON_INFORMATION;
            break;
        case MessageIcon::Warning:
            style |= wxICON_WARNING;
            break;
        case MessageIcon::Error:
            style |= wxICON_ERROR;
            break;
        case MessageIcon::Question:
            style |= wxICON_QUESTION;
            break;
    }
    if (request.centreOnParent)
        style |= wxCENTRE;
    logWindow_->flushPending();
    wxMessageDialog box(this, toWx(request.text), toWx(request.title), style);
    return box.ShowModal() == wxID_OK ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

bool MyFrame::chooseHexFile(const std::string& dir, const std::string& name,
                            std::string* chosenPath) {
    logWindow_->flushPending();
    wxFileDialog dialog(this, "Open HEX File", toWx(dir), toWx(name), "Intel HEX (*.hex)|*.hex",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    *chosenPath = dialog.GetPath().utf8_string();
    return true;
}

// Showing the dialog sets GTK to map, lay out and paint it, tens of milliseconds on a slow
// display, and all of it on this thread before the next idle event: shown at the start of a
// pass, it would hold the board's first report up. So it is shown after the first round of
// steps, a few reports in.
void MyFrame::showProgress() {
    gauge_->flush();
    progressShowPending_ = true;
    wxWakeUpIdle();
}

void MyFrame::showPendingProgress() {
    if (!progressShowPending_)
        return;
    progressShowPending_ = false;
    progressDialog_->CentreOnParent();
    progressDialog_->Show();
    progressDialog_->Raise();
}

void MyFrame::hideProgress() {
    gauge_->flush();
    progressShowPending_ = false;
    progressDialog_->Hide();
}

bool MyFrame::isProgressShown() const {
    return progressShowPending_ || progressDialog_->IsShown();
}

// Laying out and repainting costs a round trip to the X server, so only a new text pays it.
void MyFrame::setProgressMessage(const std::string& text) {
    auto* line = wxDynamicCast(progressDialog_->FindWindow(ID_PROGRESS_TEXT), wxStaticText);
    if (!line || text == progressText_)
        return;
    progressText_ = text;
    line->SetLabel(toWx(text));
    progressDialog_->Layout();
    line->Update();
}

void MyFrame::setGaugeRange(int range) {
    gauge_->setRange(range);
}

void MyFrame::setGaugeValue(int value) {
    gauge_->setValue(value);
}

int MyFrame::gaugeValue() const {
    return gauge_->value();
}

wxTimer& MyFrame::timerFor(LoaderTimer timer) {
    switch (timer) {
        case LoaderTimer::Poll:
            return pollTimer_;
        case LoaderTimer::Redraw:
            return redrawTimer_;
        case LoaderTimer::RebootTooSoon:
            break;
    }
    return rebootTooSoonTimer_;
}

const wxTimer& MyFrame::timerFor(LoaderTimer timer) const {
    return const_cast<MyFrame*>(this)->timerFor(timer);
}

void MyFrame::startTimer(LoaderTimer timer, int milliseconds, bool oneShot) {
    timerFor(timer).Start(milliseconds, oneShot ? wxTIMER_ONE_SHOT : wxTIMER_CONTINUOUS);
}

void MyFrame::stopTimer(LoaderTimer timer) {
    timerFor(timer).Stop();
}

bool MyFrame::isTimerRunning(LoaderTimer timer) const {
    return timerFor(timer).IsRunning();
}

void MyFrame::wakeUpIdle() {
    wxWakeUpIdle();
}

void MyFrame::callAfter(std::function<void()> call) {
    CallAfter([this, call = std::move(call)] {
        if (!closing_)
            call();
    });
}

void MyFrame::sleepMilliseconds(int milliseconds) {
    wxMilliSleep(milliseconds);
}

}  // namespace kolbix
