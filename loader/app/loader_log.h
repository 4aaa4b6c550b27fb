#pragma once
// The "Verbose Information" log window, which also copies every line, with the same time
// prefix, to the place KOLBIX_LOG names: "-" for standard error, else a file appended to.
// The window shows the most recent lines only; the copy keeps them all.
#include <wx/log.h>

#include <cstdio>

class wxTextCtrl;

namespace kolbix {

// A loader left running for days logs without end (two lines per poll of the reboot tool, one
// per block written), and GTK lays out the whole text of the window: once it holds more than
// the kept lines and a chunk, the oldest are dropped down to the kept lines, a chunk at a time
// so that the cost is rare.
constexpr int LOG_WINDOW_KEPT_LINES = 5000;
constexpr int LOG_WINDOW_TRIM_CHUNK = 1000;

class LoaderLogWindow : public wxLogWindow {
  public:
    // `mirror` (may be null) is owned from now on, except standard error.
    LoaderLogWindow(wxWindow* parent, FILE* mirror);
    ~LoaderLogWindow() override;

    void OnFrameDelete(wxFrame* frame) override;

  protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& message) override;

  private:
    void keepRecentLines();

    FILE* mirror_;
    wxTextCtrl* text_ = nullptr;  // the window's text, null once its frame is gone
    int linesSinceTrim_ = 0;      // an upper bound: the user may have cleared the window
};

// Opens the place KOLBIX_LOG names; null when it is unset, empty or cannot be opened (said on
// standard error, since there is no log yet).
FILE* openLogMirror(const char* setting);

}  // namespace kolbix
