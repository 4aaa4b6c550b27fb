// A tiny window that starts dragging the files named on its command line when the left button
// goes down on it, so a test can drop real files on the loader through XDND.
// usage: drag_source X Y FILE...   (prints "ready" once its window is on the screen)
#include <wx/app.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <cstdio>
#include <cstdlib>

namespace kolbix {

class DragSourceApp : public wxApp {
  public:
    bool OnInit() override {
        if (argc < 4)
            return false;
        long x = std::atol(argv[1].c_str()), y = std::atol(argv[2].c_str());
        auto* frame = new wxFrame(nullptr, wxID_ANY, "drag source", wxPoint(int(x), int(y)),
                                  wxSize(120, 120));
        auto* panel = new wxPanel(frame);
        panel->Bind(wxEVT_LEFT_DOWN, [this, panel](wxMouseEvent&) {
            wxFileDataObject files;
            for (int i = 3; i < argc; ++i)
                files.AddFile(argv[i]);
            wxDropSource source(files, panel);
            wxDragResult result = source.DoDragDrop(wxDrag_CopyOnly);
            std::printf("%s\n", result == wxDragCopy ? "copied" : "refused");
            std::fflush(stdout);
        });
        frame->Show();
        ready_.Bind(wxEVT_TIMER, [frame](wxTimerEvent&) {
            if (!frame->IsShownOnScreen())
                return;
            std::printf("ready\n");
            std::fflush(stdout);
        });
        ready_.StartOnce(500);
        return true;
    }

  private:
    wxTimer ready_;
};

}  // namespace kolbix

wxIMPLEMENT_APP(kolbix::DragSourceApp);
