#pragma once
#include <wx/app.h>

#include <memory>
#include <string>

namespace kolbix {

class FileSettingsStore;
class InstanceGuard;

class MyApp : public wxApp {
  public:
    MyApp();
    // With a guard name of its own, for a loader run inside a test program beside others.
    explicit MyApp(std::string guardName);
    ~MyApp() override;
    bool OnInit() override;
    int OnExit() override;

  private:
    std::string guardName_;
    std::unique_ptr<InstanceGuard> instanceGuard_;
    // Outlives the main window, whose destructor saves the window position.
    std::unique_ptr<FileSettingsStore> settings_;
};

}  // namespace kolbix
