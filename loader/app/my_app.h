#pragma once
#include <wx/app.h>

#include <memory>

class wxSingleInstanceChecker;

namespace kolbix {

class FileSettingsStore;

class MyApp : public wxApp {
  public:
    MyApp();
    ~MyApp() override;
    bool OnInit() override;
    int OnExit() override;

  private:
    wxSingleInstanceChecker* instanceChecker = nullptr;
    // Outlives the main window, whose destructor saves the window position.
    std::unique_ptr<FileSettingsStore> settings_;
};

}  // namespace kolbix
