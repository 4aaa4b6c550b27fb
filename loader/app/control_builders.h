#pragma once
// The menu bar, tool bar and progress dialog content of the main window, built once.
class wxDialog;
class wxMenuBar;
class wxToolBar;

namespace kolbix {

wxMenuBar* buildMenuBar();
void fillToolBar(wxToolBar* toolBar);
void fillProgressDialog(wxDialog* dialog, bool setSizer, bool fit);

}  // namespace kolbix
