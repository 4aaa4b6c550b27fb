#pragma once
// SIGTERM, SIGHUP and SIGINT (a logout, `kill`, Ctrl+C in the terminal that started the
// loader) end the loader the way Quit does: settings and window position saved, board
// released, remote control closed. The signal handler only writes a byte into a pipe; the
// event loop watches the other end, so the close runs on the GUI thread like any event.
#include <signal.h>
#include <wx/modalhook.h>

#include <functional>
#include <iterator>
#include <memory>
#include <vector>

class wxEventLoopSource;
class wxEvtHandler;

namespace kolbix {

inline constexpr int CLOSE_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

class CloseSignals : private wxModalDialogHook {
  public:
    // `close` runs on the GUI thread, after `owner`'s other events, once no modal dialog is
    // open: the dialogs that are open when a signal comes are cancelled first.
    CloseSignals(wxEvtHandler& owner, std::function<void()> close);
    ~CloseSignals() override;  // the signals' earlier actions back
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

    // False when the pipe or its watch cannot be had; the signals then keep their defaults.
    bool start();

  private:
    class Handler;
    void drain();
    void closeOnceNoDialogIsOpen();
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

    wxEvtHandler& owner_;
    std::function<void()> close_;
    int pipe_[2] = {-1, -1};
    struct sigaction earlier_[std::size(CLOSE_SIGNALS)] = {};
    std::unique_ptr<Handler> handler_;
    wxEventLoopSource* source_ = nullptr;
    std::vector<wxDialog*> openDialogs_;
    std::vector<wxDialog*> cancelled_;
    bool closeWanted_ = false;
    bool closed_ = false;
};

}  // namespace kolbix
