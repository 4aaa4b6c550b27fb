#include "loader/app/loader_log.h"

#include <fcntl.h>
#include <unistd.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

}  // namespace

LoaderLogWindow::LoaderLogWindow(wxWindow* parent, FILE* mirror)
    : wxLogWindow(parent, LOG_WINDOW_TITLE, false, false),
      mirror_(mirror),
      text_(textOf(GetFrame())) {}

LoaderLogWindow::~LoaderLogWindow() {
    if (mirror_ && mirror_ != stderr)
        std::fclose(mirror_);
}

void LoaderLogWindow::OnFrameDelete(wxFrame* frame) {
    text_ = nullptr;
    wxLogWindow::OnFrameDelete(frame);
}

void LoaderLogWindow::DoLogTextAtLevel(wxLogLevel level, const wxString& message) {
    wxLogWindow::DoLogTextAtLevel(level, message);
    if (level != wxLOG_Trace && ++linesSinceTrim_ >= LOG_WINDOW_KEPT_LINES + LOG_WINDOW_TRIM_CHUNK)
        keepRecentLines();
    if (!mirror_ || level == wxLOG_Trace)
        return;
    // Flushed per line: tests and bug reports read the file while the loader runs.
    std::fputs(message.utf8_str(), mirror_);
    std::fputc('\n', mirror_);
    std::fflush(mirror_);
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

FILE* openLogMirror(const char* setting) {
    if (!setting || !setting[0])
        return nullptr;
    if (std::strcmp(setting, "-") == 0)
        return stderr;
    int fd = ::open(setting, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    FILE* file = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    if (!file) {
        std::fprintf(stderr, "kolbix: cannot open KOLBIX_LOG file %s: %s\n", setting,
                     std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
    }
    return file;
}

}  // namespace kolbix
