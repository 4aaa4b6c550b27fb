#pragma once
// The "Verbose Information" log window, which also copies every line, with the same time
// prefix, to the place KOLBIX_LOG names: "-" for standard error, else a file appended to.
// The window shows the most recent lines only; the copy keeps them all.
//
// The copy gets each line at once. Appending to the window's text control costs milliseconds,
// more than a block takes to write while programming, even while the window is hidden. So the
// window gets its lines in batches: while it is shown, at most FLUSH_INTERVAL_MS late; while
// it is hidden, when it is shown again. Whoever is about to show the window or open a modal
// dialog calls flushPending() first, so no line is missing there.
#include <wx/log.h>
#include <wx/timer.h>

#include <cstdio>

class wxTextCtrl;

namespace kolbix {

// A loader left running for days logs without end (two lines per poll of the reboot tool, one
// per block written), and GTK lays out the whole text of the window: once it holds more than
// the kept lines and a chunk, the oldest are dropped down to the kept lines, a chunk at a time
// so that the cost is rare.
constexpr int LOG_WINDOW_KEPT_LINES = 5000;
constexpr int LOG_WINDOW_TRIM_CHUNK = 1000;

class LoaderLogWindow : public wxLogWindow, private wxTimer {
  public:
    static constexpr int FLUSH_INTERVAL_MS = 100;

    // `mirror` (may be null) is owned from now on, except standard error.
    LoaderLogWindow(wxWindow* parent, FILE* mirror);
    ~LoaderLogWindow() override;

    void OnFrameDelete(wxFrame* frame) override;

    // Puts every line logged so far into the window, in order.
    void flushPending();

  protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& message) override;

  private:
    void Notify() override { flushPending(); }
    void writeMirror(const wxString& message);
    bool isShown() const;
    void keepRecentPending();
    void keepRecentLines();

    FILE* mirror_;
    wxTextCtrl* text_ = nullptr;  // the window's text, null once its frame is gone
    int linesSinceTrim_ = 0;      // an upper bound: the user may have cleared the window
    wxString pending_;            // lines not yet in the window, each ended by a line feed
    int pendingLines_ = 0;
    wxLogLevel pendingLevel_ = wxLOG_Message;
};

// Opens the place KOLBIX_LOG names; null when it is unset, empty or cannot be opened (said on
// standard error, since there is no log yet).
FILE* openLogMirror(const char* setting);

}  // namespace kolbix
