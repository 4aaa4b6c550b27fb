#include "loader/app/control_builders.h"

#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include "loader/app/picture_loader.h"
#include "loader/core/identifiers.h"

namespace kolbix {

namespace {

void appendWithIcon(wxMenu* menu, int id, const char* label, const char* help, int picture) {
    auto* item = new wxMenuItem(menu, id, label, help);
    item->SetBitmap(loadPicture(picture));  // GTK takes the icon only before the item is added
    menu->Append(item);
}

// wxGTK gives an item made with the standard Quit identifier GTK's stock accelerator, Ctrl+Q,
// and a stray Ctrl+Q would end the program in the middle of a write. An item made under an
// identifier of its own gets none; it takes wxID_EXIT, which its events then carry, after it
// has been added. (A new label would bring the accelerator back.)
void appendQuit(wxMenu* menu) {
    wxMenuItem* item = menu->Append(wxID_ANY, "Quit", "Quit This Program");
    item->SetId(wxID_EXIT);
}

}  // namespace

wxMenuBar* buildMenuBar() {
    auto* file = new wxMenu;
    appendWithIcon(file, ID_OPEN, "Open HEX File", "Choose HEX File", 0);
    file->AppendSeparator();
    appendQuit(file);

    auto* operation = new wxMenu;
    appendWithIcon(operation, ID_PROGRAM, "Program", "Program HEX File", 2);
    appendWithIcon(operation, ID_REBOOT, "Reboot", "Reboot The Processor", 4);
    operation->AppendSeparator();
    operation->AppendCheckItem(ID_AUTO, "Automatic Mode", "Set Automatic Mode");
    operation->Enable(ID_PROGRAM, false);
    operation->Enable(ID_REBOOT, false);
    operation->Enable(ID_AUTO, false);

    auto* help = new wxMenu;
    appendWithIcon(help, ID_VERBOSE, "Verbose Info", "Verbose Debug Information", 8);
    help->Append(wxID_ABOUT, "About", "About This Program");

    auto* menuBar = new wxMenuBar;
    menuBar->Append(file, "File");
    menuBar->Append(operation, "Operation");
    menuBar->Append(help, "Help");
    return menuBar;
}

void fillToolBar(wxToolBar* toolBar) {
    toolBar->SetMargins(2, 2);
    toolBar->AddTool(ID_OPEN, "", loadPicture(1), "Open HEX File", wxITEM_NORMAL);
    toolBar->AddTool(ID_PROGRAM, "", loadPicture(3), "Program", wxITEM_NORMAL);
    toolBar->AddTool(ID_REBOOT, "", loadPicture(5), "Reboot", wxITEM_NORMAL);
    toolBar->AddSeparator();
    // Automatic mode shows in this tool's picture (6 on, 7 off), not in a pressed state.
    toolBar->AddTool(ID_AUTO, "", loadPicture(7), "Automatic Mode", wxITEM_NORMAL);
    toolBar->Realize();
    toolBar->EnableTool(ID_PROGRAM, false);
    toolBar->EnableTool(ID_REBOOT, false);
    toolBar->EnableTool(ID_AUTO, false);
}

void fillProgressDialog(wxDialog* dialog, bool setSizer, bool fit) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxStaticText(dialog, ID_PROGRESS_TEXT, "Programing", wxDefaultPosition,
                                  wxDefaultSize, 0, "staticText");
    // A vertical box centres its items across only; a vertical centring flag would be ignored.
    sizer->Add(text, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* gauge = new wxGauge(dialog, ID_PROGRESS_GAUGE, 124, wxDefaultPosition, wxSize(140, -1),
                              wxGA_HORIZONTAL | wxGA_SMOOTH, wxDefaultValidator, "gauge");
    sizer->Add(gauge, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    if (!setSizer) {
        delete sizer;  // the controls stay; only their arrangement is dropped
        return;
    }
    dialog->SetSizer(sizer);
    if (fit)
        sizer->SetSizeHints(dialog);
}

}  // namespace kolbix
