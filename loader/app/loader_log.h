#pragma once
// The "Verbose Information" log window, which also copies every line, with the same time
// prefix, to the place KOLBIX_LOG names: "-" for standard error, else a file appended to.
#include <wx/log.h>

#include <cstdio>

namespace kolbix {

class LoaderLogWindow : public wxLogWindow {
  public:
    // `mirror` (may be null) is owned from now on, except standard error.
    LoaderLogWindow(wxWindow* parent, FILE* mirror);
    ~LoaderLogWindow() override;

  protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& message) override;

  private:
    FILE* mirror_;
};

// Opens the place KOLBIX_LOG names; null when it is unset, empty or cannot be opened (said on
// standard error, since there is no log yet).
FILE* openLogMirror(const char* setting);

}  // namespace kolbix
