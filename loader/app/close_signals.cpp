#include "loader/app/close_signals.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace kolbix {

namespace {

constexpr int GTK_RESPONSE_CANCEL = -6;

// The one thing a signal handler may reach: the pipe's write end. Owned by the CloseSignals
// that installed the handler; -1 while there is none.
volatile sig_atomic_t signalPipe = -1;

void onCloseSignal(int) {
    int saved = errno;
    char byte = 1;
    // A full pipe already holds a wake-up: nothing is lost by dropping this one.
    ssize_t ignored = ::write(signalPipe, &byte, 1);
    (void)ignored;
    errno = saved;
}

// GTK's own message box runs a loop of its own (gtk_dialog_run), which only a response to the
// box ends; the dialog toolkit is loaded with the GUI library, so it is looked up there.
void respondCancel(wxDialog* dialog) {
    using Respond = void(void*, int);
    auto* respond = reinterpret_cast<Respond*>(::dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    if (respond && dialog->GetHandle())
        respond(dialog->GetHandle(), GTK_RESPONSE_CANCEL);
}

void cancel(wxDialog* dialog) {
    if (dialog->IsModal())
        dialog->EndModal(wxID_CANCEL);
    else if (wxDynamicCast(dialog, wxMessageDialog))
        respondCancel(dialog);
}

}  // namespace

class CloseSignals::Handler : public wxEventLoopSourceHandler {
  public:
    explicit Handler(CloseSignals& owner) : owner_(owner) {}
    void OnReadWaiting() override { owner_.drain(); }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override { owner_.drain(); }

  private:
    CloseSignals& owner_;
};

CloseSignals::CloseSignals(wxEvtHandler& owner, std::function<void()> close)
    : owner_(owner), close_(std::move(close)) {}

CloseSignals::~CloseSignals() {
    if (source_) {
        for (size_t i = 0; i < std::size(CLOSE_SIGNALS); ++i)
            ::sigaction(CLOSE_SIGNALS[i], &earlier_[i], nullptr);
        signalPipe = -1;
        Unregister();
    }
    delete source_;  // removes it from the event loop
    for (int fd : pipe_) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool CloseSignals::start() {
    if (::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    handler_ = std::make_unique<Handler>(*this);
    source_ = wxEventLoopBase::AddSourceForFD(pipe_[0], handler_.get(), wxEVENT_SOURCE_INPUT);
    if (!source_)
        return false;
    Register();
    signalPipe = pipe_[1];
    struct sigaction action {};
    action.sa_handler = onCloseSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(CLOSE_SIGNALS); ++i) {
        // A loader started with a signal ignored (nohup, a background job) keeps it so.
        ::sigaction(CLOSE_SIGNALS[i], nullptr, &earlier_[i]);
        if (earlier_[i].sa_handler != SIG_IGN)
            ::sigaction(CLOSE_SIGNALS[i], &action, nullptr);
    }
    return true;
}

void CloseSignals::drain() {
    char bytes[64];
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    closeWanted_ = true;
    closeOnceNoDialogIsOpen();
}

// A modal dialog runs a loop of its own, inside the handler that opened it: closing the window
// from within would pull the window away under that handler. So the dialogs go first, and the
// close follows once the last of them has returned and its handler has ended.
void CloseSignals::closeOnceNoDialogIsOpen() {
    if (closed_ || !closeWanted_)
        return;
    if (openDialogs_.empty()) {
        closed_ = true;
        close_();
        // The window goes at the next idle time, which nothing else might bring now.
        wxWakeUpIdle();
        return;
    }
    for (wxDialog* dialog : openDialogs_) {
        if (std::find(cancelled_.begin(), cancelled_.end(), dialog) == cancelled_.end()) {
            cancelled_.push_back(dialog);
            cancel(dialog);
        }
    }
}

int CloseSignals::Enter(wxDialog* dialog) {
    openDialogs_.push_back(dialog);
    if (closeWanted_)  // opened on the way out, by a handler that ran before the close
        owner_.CallAfter([this] { closeOnceNoDialogIsOpen(); });
    return wxID_NONE;
}

void CloseSignals::Exit(wxDialog* dialog) {
    openDialogs_.erase(std::remove(openDialogs_.begin(), openDialogs_.end(), dialog),
                       openDialogs_.end());
    cancelled_.erase(std::remove(cancelled_.begin(), cancelled_.end(), dialog), cancelled_.end());
    if (closeWanted_ && openDialogs_.empty())
        owner_.CallAfter([this] { closeOnceNoDialogIsOpen(); });
}

}  // namespace kolbix
