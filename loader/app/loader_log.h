#pragma once
// The "Verbose Information" log window, which also copies every line, with the same time
// prefix, to the place KOLBIX_LOG names (log_mirror.h). The window shows the most recent lines
// only; the copy keeps them all.
//
// Appending to the window's text control costs milliseconds, more than a block takes to write
// while programming, even while the window is hidden. So the window gets its lines in batches:
// while it is shown, at most FLUSH_INTERVAL_MS late; while it is hidden, when it is shown
// again. The copy gets its lines in batches too: with the first line logged once a batch is
// MIRROR_FLUSH_INTERVAL_MS old, else by a timer at most MIRROR_LATEST_MS late, and at
// once whenever the owner calls flushMirror(). Whoever is about to show the window or open a
// modal dialog calls flushPending() first, so no line is missing there or in the copy.
#include <wx/log.h>
#include <wx/timer.h>

#include <memory>
#include <string>

#include "loader/app/log_mirror.h"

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
    static constexpr int MIRROR_FLUSH_INTERVAL_MS = 100;
    // The timer only serves a batch that no later line writes out: while programming, its
    // expiry would end a run of reports early for the event loop.
    static constexpr int MIRROR_LATEST_MS = 200;

    // `mirror` may be null: no copy.
    LoaderLogWindow(wxWindow* parent, std::unique_ptr<LogMirror> mirror);
    ~LoaderLogWindow() override;

    void OnFrameDelete(wxFrame* frame) override;

    // One line of the loader's own log, with the time prefix wx's log gives its lines. It does
    // not go through wx's log: formatting it there, the time prefix above all, cost more than
    // the write of a report on a slow machine, and the loader logs a line per report.
    void logOwnLine(const std::string& line);

    // Puts every line logged so far into the window and the copy, in order.
    void flushPending();
    // Writes every line logged so far to the copy.
    void flushMirror();

  protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& message) override;

  private:
    class MirrorTimer : public wxTimer {
      public:
        explicit MirrorTimer(LoaderLogWindow& owner) : owner_(owner) {}
        void Notify() override { owner_.flushMirror(); }

      private:
        LoaderLogWindow& owner_;
    };

    void Notify() override { flushWindow(); }
    void takeLine(wxLogLevel level, const std::string& message);
    const std::string& timePrefix();
    void flushWindow();
    void writeMirror(const std::string& message);
    bool isShown() const;
    void keepRecentPending();
    void keepRecentLines();

    std::unique_ptr<LogMirror> mirror_;
    MirrorTimer mirrorTimer_{*this};
    wxTextCtrl* text_ = nullptr;  // the window's text, null once its frame is gone
    int linesSinceTrim_ = 0;      // an upper bound: the user may have cleared the window
    // Lines not yet in the window, in UTF-8 (converted once per batch), each ended by a line feed.
    std::string pending_;
    int pendingLines_ = 0;
    wxLogLevel pendingLevel_ = wxLOG_Message;
    wxLongLong_t prefixSecond_ = -1;  // the second timePrefix_ was made for
    wxLongLong_t lastLineMs_ = 0;     // when the loader's last own line came
    wxLongLong_t mirrorBatchMs_ = 0;  // when the copy's batch began
    std::string timePrefix_;
};

}  // namespace kolbix
