#include "loader/app/loader_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "loader/core/loader_texts.h"

namespace kolbix {

LoaderLogWindow::LoaderLogWindow(wxWindow* parent, FILE* mirror)
    : wxLogWindow(parent, LOG_WINDOW_TITLE, false, false), mirror_(mirror) {}

LoaderLogWindow::~LoaderLogWindow() {
    if (mirror_ && mirror_ != stderr)
        std::fclose(mirror_);
}

void LoaderLogWindow::DoLogTextAtLevel(wxLogLevel level, const wxString& message) {
    wxLogWindow::DoLogTextAtLevel(level, message);
    if (!mirror_ || level == wxLOG_Trace)
        return;
    // Flushed per line: tests and bug reports read the file while the loader runs.
    std::fputs(message.utf8_str(), mirror_);
    std::fputc('\n', mirror_);
    std::fflush(mirror_);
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
