#include "loader/app/loader_log.h"

#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/time.h>

#include <algorithm>

#include "loader/app/wx_text.h"
#include "loader/core/loader_texts.h"

namespace kolbix {

namespace {

wxTextCtrl* textOf(wxFrame* frame) {
    if (!frame)
        return nullptr;
    for (wxWindow* child : frame->GetChildren()) {
        if (auto* text = wxDynamicCast(child, wxTextCtrl))
            return text;
    }
    return nullptr;
}

// Lines are nearly always ASCII; the others are given as the window would show them, so a
// name that is not UTF-8 neither empties the window's batch nor reads otherwise in the copy.
std::string asUtf8(const std::string& line) {
    for (unsigned char c : line) {
        if (c >= 0x80)
            return toWx(line).utf8_string();
    }
    return line;
}

}  // namespace

LoaderLogWindow::LoaderLogWindow(wxWindow* parent, std::unique_ptr<LogMirror> mirror)
    : wxLogWindow(parent, LOG_WINDOW_TITLE, false, false),
      mirror_(std::move(mirror)),
      text_(textOf(GetFrame())) {}

LoaderLogWindow::~LoaderLogWindow() {
    wxTimer::Stop();
    flushMirror();
}

void LoaderLogWindow::OnFrameDelete(wxFrame* frame) {
    text_ = nullptr;
    wxLogWindow::OnFrameDelete(frame);
}

void LoaderLogWindow::DoLogTextAtLevel(wxLogLevel level, const wxString& message) {
    if (level == wxLOG_Trace) {  // never shown nor copied; the window's own rules apply
        wxLogWindow::DoLogTextAtLevel(level, message);
        return;
    }
    takeLine(level, message.utf8_string());
}

void LoaderLogWindow::logOwnLine(const std::string& line) {
    // What wx's log would check for a message (wxLogNull switches it off).
    if (!wxLog::IsLevelEnabled(wxLOG_Message, wxString()))
        return;
    std::string message = timePrefix();
    message += asUtf8(line);
    takeLine(wxLOG_Message, message);
}

// The prefix without seconds' fractions changes once a second: made by wx's own formatting,
// so the lines read exactly as those of wx's log, but once a second rather than per line.
const std::string& LoaderLogWindow::timePrefix() {
    const wxLongLong_t nowMs = wxGetUTCTimeMillis().GetValue();
    lastLineMs_ = nowMs;
    const wxLongLong_t second = nowMs / 1000;
    if (second != prefixSecond_) {
        prefixSecond_ = second;
        wxString prefix;
        wxLog::TimeStampMS(&prefix, second * 1000);
        timePrefix_ = prefix.utf8_string();
    }
    return timePrefix_;
}

void LoaderLogWindow::takeLine(wxLogLevel level, const std::string& message) {
    writeMirror(message);
    // A batch holds lines of one level, so the window treats each line as it would alone.
    if (pendingLines_ > 0 && level != pendingLevel_)
        flushWindow();
    pendingLevel_ = level;
    pending_ += message;
    pending_ += '\n';
    ++pendingLines_;
    if (isShown()) {
        if (!wxTimer::IsRunning())
            wxTimer::StartOnce(FLUSH_INTERVAL_MS);
    } else if (pendingLines_ >= LOG_WINDOW_KEPT_LINES + LOG_WINDOW_TRIM_CHUNK) {
        keepRecentPending();
    }
}

bool LoaderLogWindow::isShown() const {
    wxFrame* frame = GetFrame();
    return frame && frame->IsShown();
}

// The window would drop these lines as soon as it got them.
void LoaderLogWindow::keepRecentPending() {
    size_t cut = 0;
    for (int drop = pendingLines_ - LOG_WINDOW_KEPT_LINES; drop > 0; --drop)
        cut = pending_.find('\n', cut) + 1;
    pending_.erase(0, cut);
    pendingLines_ = LOG_WINDOW_KEPT_LINES;
}

void LoaderLogWindow::flushPending() {
    flushMirror();
    flushWindow();
}

void LoaderLogWindow::flushMirror() {
    if (!mirror_ || !mirror_->hasBatch())
        return;
    mirrorTimer_.Stop();
    mirror_->flush();
}

void LoaderLogWindow::flushWindow() {
    wxTimer::Stop();
    if (pendingLines_ == 0)
        return;
    // Without the last line feed: the window ends what it is given with one of its own.
    wxString batch = wxString::FromUTF8(pending_.data(), pending_.size() - 1);
    pending_.clear();
    linesSinceTrim_ += pendingLines_;
    pendingLines_ = 0;
    wxLogWindow::DoLogTextAtLevel(pendingLevel_, batch);
    if (linesSinceTrim_ >= LOG_WINDOW_KEPT_LINES + LOG_WINDOW_TRIM_CHUNK)
        keepRecentLines();
}

// Tests and bug reports read the file while the loader runs: a line waits MIRROR_LATEST_MS at most.
void LoaderLogWindow::writeMirror(const std::string& message) {
    if (!mirror_)
        return;
    const bool first = !mirror_->hasBatch();
    mirror_->append(message);
    if (first) {
        mirrorBatchMs_ = lastLineMs_;
        if (!mirrorTimer_.IsRunning())
            mirrorTimer_.StartOnce(MIRROR_LATEST_MS);
    } else if (lastLineMs_ - mirrorBatchMs_ >= MIRROR_FLUSH_INTERVAL_MS) {
        flushMirror();
    }
}

void LoaderLogWindow::keepRecentLines() {
    if (!text_)
        return;
    // Every line ends with a line feed, so the last line of the control is the empty one after it.
    const long lines = text_->GetNumberOfLines() - 1;
    const long firstKept =
        lines > LOG_WINDOW_KEPT_LINES ? text_->XYToPosition(0, lines - LOG_WINDOW_KEPT_LINES) : -1;
    if (firstKept > 0)
        text_->Remove(0, firstKept);
    linesSinceTrim_ = static_cast<int>(std::min<long>(lines, LOG_WINDOW_KEPT_LINES));
}

}  // namespace kolbix
