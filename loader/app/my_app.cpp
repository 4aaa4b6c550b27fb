#include "loader/app/my_app.h"

#include <unistd.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <cstdlib>

#include "base/log.h"
#include "loader/app/instance_guard.h"
#include "loader/app/my_frame.h"
#include "loader/core/loader_texts.h"
#include "loader/core/remembered_settings.h"
#include "loader/core/window_placement.h"
#include "loader/settings/file_settings_store.h"
#include "platform/devices.h"

namespace kolbix {

namespace {

std::vector<ScreenRect> monitors() {
    std::vector<ScreenRect> rects;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        wxRect geometry = wxDisplay(i).GetGeometry();
        rects.push_back({geometry.GetLeft(), geometry.GetTop(),
                         geometry.GetLeft() + geometry.GetWidth(),
                         geometry.GetTop() + geometry.GetHeight()});
    }
    return rects;
}

}  // namespace

MyApp::MyApp() : MyApp(instanceGuardName(::geteuid())) {}

MyApp::MyApp(std::string guardName) : guardName_(std::move(guardName)) {}

MyApp::~MyApp() = default;

bool MyApp::OnInit() {
    instanceGuard_ = std::make_unique<InstanceGuard>(guardName_);
    if (!instanceGuard_->take()) {
        instanceGuard_.reset();
        return false;  // a second start ends without a window or a word
    }
    wxImage::AddHandler(new wxPNGHandler);
    SetExitOnFrameDelete(true);
    settings_ = std::make_unique<FileSettingsStore>(
        settingsFilesFor(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
    WindowPosition position = placeMainWindow(readWindowPosition(*settings_), monitors());
    auto state = std::make_unique<LoaderState>(*settings_, platform::linuxDevices());
    readRememberedFile(*settings_, state->file);
    wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
    // Controls are enabled by updateControls alone. Asking every menu item and tool for its
    // state on every idle event, once per block written, would cost time and change nothing.
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
    auto* frame = new MyFrame(std::move(state), wxPoint(position.x, position.y));
    frame->Show();
    return true;
}

int MyApp::OnExit() {
    bindLog(nullptr);
    settings_.reset();
    instanceGuard_.reset();
    return wxApp::OnExit();
}

}  // namespace kolbix
