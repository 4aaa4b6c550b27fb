#pragma once
#include <wx/dnd.h>

namespace kolbix {

class MyFrame;

// Files dropped anywhere on the main window; the main window decides whether to take them.
class MyFileDropTarget : public wxFileDropTarget {
  public:
    explicit MyFileDropTarget(MyFrame* frame) : frame_(frame) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;

  private:
    MyFrame* frame_;
};

}  // namespace kolbix
